// The page side of the page-call bridge.
#include "shell/bridge_script.hpp"

#include "shell/script_json.hpp"

namespace tosukaya::shell {
namespace {

// Callbacks live in a closure, so nothing but these functions can reach them. Every value from the
// shell arrives as a JSON string literal and is parsed here, so no shell text is ever run as code.
constexpr std::string_view kBridge = R"JS((function (key) {
  'use strict';
  if (window.__LANTERN__) return;
  var channel = window.webkit.messageHandlers.lantern;
  var callbacks = new Map();
  // Random ids: an answer or event meant for an earlier document of this view cannot reach a callback
  // of the current one by reusing its number.
  function newId() {
    var id;
    do { id = window.crypto.getRandomValues(new Uint32Array(1))[0]; } while (id === 0 || callbacks.has(id));
    return id;
  }
  function transformCallback(fn, once) {
    var id = newId();
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) { callbacks.delete(id); }
  function run(id, value) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(value);
  }
  // As a DOM event's listeners do: a listener that throws is reported as an uncaught exception and
  // stops no other.
  function runListener(id, value) {
    try {
      run(id, value);
    } catch (e) {
      try {
        if (typeof window.reportError === 'function') window.reportError(e); else console.error(e);
      } catch (ignored) {
        // The page's own error handling failed too; the other listeners must still run.
      }
    }
  }
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var ok = transformCallback(function (value) { unregisterCallback(err); resolve(value); }, true);
      var err = transformCallback(function (value) { unregisterCallback(ok); reject(value); }, true);
      try {
        channel.postMessage(JSON.stringify({ cmd: cmd, callback: ok, error: err,
                                             payload: args === undefined ? {} : args, key: key }));
      } catch (e) {
        unregisterCallback(ok);
        unregisterCallback(err);
        reject(String(e));
      }
    });
  }
  function answer(ok, error, succeeded, text) {
    var value;
    try { value = JSON.parse(text); } catch (e) { run(error, String(e)); unregisterCallback(ok); return; }
    run(succeeded ? ok : error, value);
  }
  function event(handler, name, id, text) {
    var payload;
    try { payload = JSON.parse(text); } catch (e) { return; }
    runListener(handler, { event: name, id: id, payload: payload });
  }
  // The arrays of the last payload of each event, kept apart from what listeners were given, with the
  // payload's number: the shell may send the next payload as what these arrays gained. They only grow
  // in place here; each listener's payload gets a copy.
  var lastPayloads = new Map();
  function define(object, name, value) {
    // As JSON.parse makes members: own and plain, even one called "__proto__".
    Object.defineProperty(object, name, { value: value, writable: true, enumerable: true, configurable: true });
  }
  function payloadOf(name, wire) {
    var message = JSON.parse(wire);
    var last = lastPayloads.get(name);
    lastPayloads.delete(name);
    var payload = message.payload;
    var arrays = new Map();
    var i;
    if (message.base === undefined) {
      if (payload !== null && typeof payload === 'object' && !Array.isArray(payload)) {
        var names = Object.keys(payload);
        for (i = 0; i < names.length; i++) {
          if (Array.isArray(payload[names[i]])) arrays.set(names[i], payload[names[i]].slice());
        }
      }
    } else {
      if (last === undefined || last.seq !== message.base) throw new Error('no base for ' + name);
      payload = {};
      for (i = 0; i < message.members.length; i++) {
        var member = message.members[i];
        var value = member[2];
        if (member[1] === 1) {
          var kept = last.arrays.get(member[0]);
          if (kept === undefined) throw new Error('no base for ' + name);
          for (var j = 0; j < value.length; j++) kept.push(value[j]);
          value = kept.slice();
          arrays.set(member[0], kept);
        } else if (Array.isArray(value)) {
          arrays.set(member[0], value.slice());
        }
        define(payload, member[0], value);
      }
    }
    lastPayloads.set(name, { seq: message.seq, arrays: arrays });
    return payload;
  }
  // A payload as JSON.parse of its whole text would give it again: new objects and arrays at every
  // depth, members in their order, own members called "__proto__", -0 kept. Payloads may nest far
  // deeper than the script stack reaches, so the walk keeps its own stack.
  function isContainer(value) { return value !== null && typeof value === 'object'; }
  function copyOf(payload) {
    if (!isContainer(payload)) return payload;
    var top = Array.isArray(payload) ? [] : {};
    var pending = [payload, top];
    while (pending.length > 0) {
      var to = pending.pop();
      var from = pending.pop();
      var names = Array.isArray(from) ? null : Object.keys(from);
      var count = names === null ? from.length : names.length;
      for (var i = 0; i < count; i++) {
        var value = names === null ? from[i] : from[names[i]];
        if (isContainer(value)) {
          var made = Array.isArray(value) ? [] : {};
          pending.push(value, made);
          value = made;
        }
        if (names === null) to[i] = value; else define(to, names[i], value);
      }
    }
    return top;
  }
  // Each listener gets a payload of its own, as JSON.parse of the wire would give it. Every copy is
  // taken before the payload it is taken from has been handed out, and the last listener gets that
  // payload itself, so that a single listener costs no copy. Gives false only when the payload could
  // not be read, so that the shell sends the next one whole; a listener that throws does not count.
  function events(listeners, name, wire) {
    var payload;
    try { payload = payloadOf(name, wire); } catch (e) { return false; }
    for (var i = 0; i < listeners.length; i++) {
      var own = i + 1 < listeners.length ? copyOf(payload) : payload;
      runListener(listeners[i][0], { event: name, id: listeners[i][1], payload: own });
    }
    return true;
  }
  // The view's last listener of the event has gone: the shell will send its next payload whole.
  function forget(name) { lastPayloads.delete(name); }
  Object.defineProperty(window, '__LANTERN__', {
    value: Object.freeze({ invoke: invoke, transformCallback: transformCallback,
                           unregisterCallback: unregisterCallback, __answer: answer, __event: event,
                           __events: events, __forget: forget }),
    writable: false, configurable: false, enumerable: false
  });
})()JS";

}  // namespace

// Builds the bridge script with this run's invoke key bound in. kBridge stops right after the
// opening parenthesis of the closure's own call, so the key's string literal becomes its key
// argument and ");" closes the call; for key abc the script ends in ("abc");. The page then sends
// that key in every invoke message. Running the script again in the same document changes nothing:
// the closure returns at once when window.__LANTERN__ already exists, and the property it defines
// can be neither rewritten nor reconfigured.
std::string page_call_script(std::string_view invoke_key) {
  std::string script(kBridge);
  // The key goes in as a string literal, never as spliced text, so no character it holds can end
  // the literal and run as code.
  script += script_json_string(invoke_key);
  script += ");";
  return script;
}

// Script that settles one page call. The two ids are those the page's invoke registered with
// transformCallback; __answer runs the ok callback when ok is true and the error callback
// otherwise, and each unregisters the other, so a call settles once. json_text travels inside a
// string literal and is parsed by the page; if it does not parse, the error callback gets the
// parse error's text instead. An id with no callback left, as after the document was replaced,
// makes the script do nothing.
std::string answer_script(std::uint64_t callback, std::uint64_t error, bool ok, std::string_view json_text) {
  // The trailing void 0 makes the script's completion value undefined, so nothing __answer returns
  // is handed back from the evaluation. For callback 7, error 9, ok and text 42 the script reads
  // window.__LANTERN__.__answer(7,9,true,"42");void 0.
  return "window.__LANTERN__.__answer(" + std::to_string(callback) + "," + std::to_string(error) + "," +
         (ok ? "true" : "false") + "," + script_json_string(json_text) + ");void 0";
}

// Script that hands one payload to one listener through __event. Unlike the page's __events path,
// this one parses the payload text whole and neither reads nor updates the per-event base that
// delta payloads are built on. A payload that fails to parse is dropped without any listener
// running; a listener that throws is reported through reportError or console.error and the error
// goes no further.
std::string event_script(std::uint64_t handler, std::string_view event, std::uint64_t listener_id,
                         std::string_view payload_json) {
  // handler picks the page callback to run; listener_id is only passed through, as the id member
  // of the object the listener receives next to event and the parsed payload.
  return "window.__LANTERN__.__event(" + std::to_string(handler) + "," + script_json_string(event) + "," +
         std::to_string(listener_id) + "," + script_json_string(payload_json) + ");void 0";
}

}  // namespace tosukaya::shell
