// Samples the splash page's status line at fixed times for a browser check and writes the samples as JSON
// into a <pre id="kv-test-result"> element.
(function () {
  "use strict";
  var status = document.getElementById("kv-status");
  var samples = [];
  [1200, 1500, 2300, 2900, 3500, 4300, 5000, 6500].forEach(function (t) {
    setTimeout(function () {
      samples.push({
        t: t,
        text: status.textContent,
        opacity: Number(getComputedStyle(status).opacity),
        set: status.style.opacity,
        transition: status.style.transition,
      });
      if (samples.length === 8) {
        var pre = document.createElement("pre");
        pre.id = "kv-test-result";
        pre.textContent = JSON.stringify(samples);
        document.body.appendChild(pre);
      }
    }, t);
  });
})();
