/*
 * Builds the page's bridge script from one JavaScript template. The script posts JSON with the
 * command, its arguments and the key to the lorvane handler, and invoke resolves with the
 * handler's answer. Listeners wait until the host fires them through window.__lorvaneEmit. Left
 * presses on the window edge become __resize, and a dragged press inside a drag region becomes
 * __drag.
 */
#include "shell/platform/bridge_script.hpp"

#include <string>

namespace lorvane::shell::platform {
namespace {

// The early return on window.lorvane stops a second run from adding everything twice. invoke
// rejects whenever the answer has an err member, even a null one. EDGE is the resize margin in
// pixels. SLOP is the summed x and y movement that turns a press into a drag, so 3 right plus 1
// down starts one.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (window.lorvane) return;
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.lorvane;
  if (!handler) return;
  const key = '@BRIDGE_KEY@';
  const post = (cmd, args) => handler.postMessage(JSON.stringify({cmd: String(cmd), args: args ?? {}, key}));
  function invoke(cmd, args) {
    return Promise.resolve(post(cmd, args)).then((text) => {
      const answer = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(answer, 'err')) throw answer.err;
      return answer.ok;
    });
  }
  const listeners = new Map();
  let nextId = 1;
  function listen(event, callback) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, callback);
    return Promise.resolve(() => { const group = listeners.get(event); if (group) group.delete(id); });
  }
  Object.defineProperty(window, '__lorvaneEmit', {value: (event) => {
    const group = listeners.get(event);
    if (!group) return;
    for (const [id, callback] of [...group]) {
      try { callback({event, id, payload: null}); } catch (error) { console.error(error); }
    }
  }});
  Object.defineProperty(window, 'lorvane', {value: Object.freeze({invoke, listen})});

  const EDGE = 5, SLOP = 4;
  const NO_DRAG = 'button, input, textarea, select, a, [data-no-drag]';
  let press = null;
  function edgeOf(e) {
    const v = e.clientY < EDGE ? 'n' : (e.clientY >= innerHeight - EDGE ? 's' : '');
    const h = e.clientX < EDGE ? 'w' : (e.clientX >= innerWidth - EDGE ? 'e' : '');
    return v + h;
  }
  addEventListener('mousedown', (e) => {
    press = null;
    if (e.button !== 0) return;
    const edge = edgeOf(e);
    if (edge) { e.preventDefault(); post('__resize', {edge}); return; }
    const target = e.target instanceof Element ? e.target : null;
    if (target && target.closest('[data-drag-region]') && !target.closest(NO_DRAG)) {
      press = {x: e.screenX, y: e.screenY};
    }
  }, true);
  addEventListener('mousemove', (e) => {
    if (!press) return;
    if ((e.buttons & 1) === 0) { press = null; return; }
    if (Math.abs(e.screenX - press.x) + Math.abs(e.screenY - press.y) >= SLOP) {
      press = null;
      post('__drag', {});
    }
  }, true);
  addEventListener('mouseup', () => { press = null; }, true);
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view key) {
  constexpr std::string_view kKeyMark = "@BRIDGE_KEY@";
  std::string script(kScript);
  // The mark occurs once in kScript, so find succeeds and the key fills that single place.
  script.replace(script.find(kKeyMark), kKeyMark.size(), key);
  return script;
}

}  // namespace lorvane::shell::platform
