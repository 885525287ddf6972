// A little script work, as a start page would do.
const list = document.getElementById("list");
for (let i = 1; i <= 50; i++) {
  const item = document.createElement("li");
  item.textContent = `Item ${i}`;
  list.appendChild(item);
}
