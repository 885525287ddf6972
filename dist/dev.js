// Served under the application's own origin at /dev.js.
console.info("tovlen: development helpers are not part of this build");
