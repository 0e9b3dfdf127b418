// Drives the offline page in a browser check: clicks Retry three times (plus once while a check runs) and
// writes what it saw as JSON into a <pre id="kv-test-result"> element for the checker to read. It runs
// inline just before the page's own script, so its first snapshot shows the page as loaded.
(function () {
  "use strict";
  var button = document.getElementById("kv-retry");
  var label = button.querySelector(".kv-btn-label");
  var spinner = button.querySelector(".kv-spin-icon");
  var status = document.getElementById("kv-status");
  var card = document.getElementById("kv-card");
  // Every shake that starts is a new CSSAnimation object. The card's animations are read right after each
  // change of its classes (before any time can pass, so even a short shake cannot end unseen); counting the
  // distinct shake objects tells a restarted shake from one left over from an earlier failure.
  var shakesSeen = [];
  new MutationObserver(function () {
    card.getAnimations().forEach(function (a) {
      if (a.animationName === "kv-shake" && shakesSeen.indexOf(a) < 0) shakesSeen.push(a);
    });
  }).observe(card, { attributes: true, attributeFilter: ["class"] });
  function snapshot() {
    var rect = card.getBoundingClientRect();
    return {
      label: label.textContent,
      labelOpacity: getComputedStyle(label).opacity,
      disabled: button.disabled,
      buttonClass: button.className,
      spinner: getComputedStyle(spinner).display,
      status: status.textContent,
      statusClass: status.className,
      statusHeight: status.getBoundingClientRect().height,
      statusColor: getComputedStyle(status).color,
      version: document.getElementById("kv-version").textContent,
      checkCalls: (window.__fakeCalls || []).filter(function (n) {
        return n === "check_connectivity_and_load";
      }).length,
      shakes: shakesSeen.length,
      cardBottom: rect.bottom,
      scrollHeight: document.documentElement.scrollHeight,
      bodyText: document.body.innerText,
    };
  }
  var log = { initial: snapshot(), rounds: [] };
  function round(n) {
    if (n === 3) {
      var pre = document.createElement("pre");
      pre.id = "kv-test-result";
      pre.textContent = JSON.stringify(log);
      document.body.appendChild(pre);
      return;
    }
    button.click();
    var checking = snapshot();
    button.click(); // ignored: a check is running
    setTimeout(function () {
      var done = snapshot();
      setTimeout(function () {
        log.rounds.push({ checking: checking, done: done, settled: snapshot() });
        round(n + 1);
      }, 500);
    }, 120);
  }
  setTimeout(function () {
    log.loaded = snapshot();
    round(0);
  }, 900);
})();
