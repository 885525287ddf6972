// Served under the application's own origin at /cli.js.
console.info("tovlen: no command line is offered to pages");
