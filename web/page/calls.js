// One call into the planner's module: the request goes in as JSON text in the module's memory,
// the answer comes back as the object its JSON describes. A classic script, so that the worker,
// the single-file page and node all load the same one.
(function (scope) {
  'use strict';
  // An answer runs to megabytes: decoded from its bytes at once, where UTF8ToString would look
  // for its end byte by byte first.
  const decoder = new TextDecoder();
  function callPlanner(module, name, request) {
    const text = JSON.stringify(request);
    const size = module.lengthBytesUTF8(text) + 1;
    const pointer = module._malloc(size);
    if (!pointer) return { ok: false, error: 'out of memory', said: [] };
    try {
      module.stringToUTF8(text, pointer, size);
      const answer = module['_tarvix_web_' + name](pointer);
      const bytes = module.HEAPU8.subarray(answer, answer + module._tarvix_web_answer_size());
      return JSON.parse(decoder.decode(bytes));
    } finally {
      module._free(pointer);
    }
  }
  scope.callPlanner = callPlanner;
  if (typeof module === 'object' && module.exports) module.exports = callPlanner;
})(typeof self !== 'undefined' ? self : globalThis);
