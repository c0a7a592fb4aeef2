// Injected last: application queries, then the bridge is sealed against changes by the page.
(() => {
  const bridge = window.__TOVALO__;
  if (!bridge) return;
  bridge.appVersion = () => bridge.invoke('plugin:app.version', {});
  Object.freeze(bridge);
})();
