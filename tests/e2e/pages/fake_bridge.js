// Stands in for the shell's page API in browser checks of the offline page. The mode comes from the query
// string; every answer arrives 50 ms after the call so that the "Checking" state can be observed.
(function () {
  "use strict";
  var mode = new URLSearchParams(location.search).get("mode") || "ok";
  var calls = (window.__fakeCalls = []);
  if (mode === "none") return;
  if (mode === "nocore") {
    window.__KESTROVA__ = {};
    return;
  }
  function later(settle) {
    return new Promise(function (resolve, reject) {
      setTimeout(function () {
        settle(resolve, reject);
      }, 50);
    });
  }
  window.__KESTROVA__ = {
    core: {
      invoke: function (name, args) {
        calls.push(name);
        if (mode === "throw") throw new Error("bridge exploded: secret detail");
        if (name === "app_version") {
          return later(function (resolve, reject) {
            if (mode === "ok") resolve("2.3.4");
            else reject("version failed: secret detail");
          });
        }
        if (name === "check_connectivity_and_load") {
          return later(function (resolve, reject) {
            if (mode === "ok") resolve(true);
            else if (mode === "false") resolve(false);
            else if (mode === "zero") resolve(0);
            else reject("navigation failed: secret detail");
          });
        }
        return Promise.reject("unknown command " + name + " " + JSON.stringify(args));
      },
    },
  };
})();
