// Injected first into every page the host serves: the command channel to the host.
(() => {
  const post = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovalo;
  if (!post || window !== window.top) return;
  const invoke = (cmd, args = {}) =>
    post.postMessage(JSON.stringify({ cmd, args })).then(
      // The host answers with JSON text: a value passed across as an object would lose the
      // order of its members.
      (reply) => (typeof reply === 'string' ? JSON.parse(reply) : null),
      // The host's error text is the rejection value itself, not wrapped in an Error.
      (error) => Promise.reject(error instanceof Error ? error.message : String(error)),
    );
  Object.defineProperty(window, '__TOVALO__', { value: { invoke }, configurable: false, writable: false });
})();
