// Plans off the page's thread, so that typing never waits for the planner. The single-file page
// starts it from its own text with the module and the calls before it.
if (typeof TarvixPlanner === 'undefined') importScripts('tarvix-planner.js', 'calls.js');
const ready = TarvixPlanner();
self.onmessage = async (event) => {
  const { id, name, request } = event.data;
  let answer;
  try {
    answer = callPlanner(await ready, name, request);
  } catch (error) {
    answer = { ok: false, error: `the planner failed: ${error}`, said: [] };
  }
  self.postMessage({ id, answer });
};
