const root = document.getElementById("root");
root.textContent = window.__QUORVEL_INTERNALS__ ? "desktop host" : "browser";
