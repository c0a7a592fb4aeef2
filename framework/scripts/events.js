// Injected second: event listening. The host delivers an event by calling
// __TOVALO_INTERNALS__.deliver(handler id, {event, id, payload}).
(() => {
  const bridge = window.__TOVALO__;
  if (!bridge) return;
  const handlers = new Map();
  let next = 1;
  const deliver = (handlerId, record) => {
    const handler = handlers.get(handlerId);
    if (handler) handler(record);
  };
  bridge.listen = (event, handler) => {
    const handlerId = next++;
    handlers.set(handlerId, handler);
    return bridge.invoke('plugin:event.listen', { event, target: { kind: 'Any' }, handler: handlerId }).then(
      (eventId) => () => {
        if (!handlers.delete(handlerId)) return;
        bridge.invoke('plugin:event.unlisten', { event, eventId }).catch(() => {});
      },
      (error) => {
        handlers.delete(handlerId);
        return Promise.reject(error);
      },
    );
  };
  Object.defineProperty(window, '__TOVALO_INTERNALS__', {
    value: Object.freeze({ deliver }),
    configurable: false,
    writable: false,
  });
})();
