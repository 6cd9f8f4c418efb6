// The page-side half of the shell, injected before any page script runs.
(() => {
  if (Object.prototype.hasOwnProperty.call(window, "__QUORVEL_INTERNALS__")) return;
  const channel = window.webkit.messageHandlers.quorvel;
  const callbacks = new Map(); // callback id -> { fn, once }
  const listeners = new Map(); // event name + "\u0000" + event id -> callback id
  const listenerKey = (event, eventId) => `${event}\u0000${eventId}`;
  let nextCallbackId = 1;
  const ANSWER_START = '{"ok":';
  // This document's own token: the host refuses what a document asks for once a new one has replaced
  // it, and learns the token here, before any page script runs, so it knows this one when that comes.
  const token = Array.from(crypto.getRandomValues(new Uint8Array(16)),
    (byte) => byte.toString(16).padStart(2, "0")).join("");
  channel.postMessage(JSON.stringify({ document: token })).catch(() => {});
  // The page sets its language on the document's element at each choice; the window's own message speaks
  // it when the page has stopped working.
  const root = document.documentElement;
  if (root) {
    new MutationObserver(() => {
      channel.postMessage(JSON.stringify({ document: token, language: root.lang })).catch(() => {});
    }).observe(root, { attributes: true, attributeFilter: ["lang"] });
  }

  function toMessage(cmd, args) {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const view = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      return { cmd, bytes: Array.from(view), document: token };
    }
    return { cmd, args: args === undefined ? {} : args, document: token };
  }

  function invoke(cmd, args, options) {
    void options;
    let text;
    try {
      text = JSON.stringify(toMessage(String(cmd), args));
    } catch (error) {
      return Promise.reject(String(error));
    }
    const settle = (answer) => {
      if (!answer.ok) throw answer.error;
      if (cmd === "plugin:event|listen" && args && typeof args === "object") {
        listeners.set(listenerKey(args.event, answer.value), args.handler);
      }
      return answer.value;
    };
    const answered = channel.postMessage(text).then(
      (reply) => settle(JSON.parse(reply)),
      (error) => {
        // The host hands its answers back as the reply's message text ({"ok":…}); any other text is a
        // refusal of the message itself.
        const message = error instanceof Error ? error.message : String(error);
        if (!message.startsWith(ANSWER_START)) throw message;
        return settle(JSON.parse(message));
      },
    );
    if (cmd !== "plugin:event|listen" || !args || typeof args !== "object") return answered;
    // A refused listen files no listener, so nothing would ever drop its callback: drop it here.
    return answered.catch((error) => {
      callbacks.delete(args.handler);
      throw error;
    });
  }

  function transformCallback(fn, once) {
    const id = nextCallbackId++;
    callbacks.set(id, { fn, once: Boolean(once) });
    return id;
  }

  const events = Object.freeze({
    unregisterListener(event, eventId) {
      const key = listenerKey(event, eventId);
      const callbackId = listeners.get(key);
      listeners.delete(key);
      if (callbackId !== undefined) callbacks.delete(callbackId);
    },
  });

  // Called by the host with a registered callback id and the event object.
  function runCallback(id, argument) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(argument);
  }

  Object.defineProperty(window, "__QUORVEL_INTERNALS__", {
    value: Object.freeze({ invoke, transformCallback, events, runCallback }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
