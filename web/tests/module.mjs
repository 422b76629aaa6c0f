// The built module under node, and the call that the page makes into it.
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);

export async function loadPlanner(folder, file = 'tarvix-planner.js') {
  const factory = require(path.resolve(folder, file));
  const module = await factory();
  const callPlanner = require(path.resolve(folder, 'calls.js'));
  return {
    plan: (request) => callPlanner(module, 'plan', request),
    fit: (request) => callPlanner(module, 'fit', request),
    read: (request) => callPlanner(module, 'read', request),
    tables: () => callPlanner(module, 'tables', {}),
    presets: (request) => callPlanner(module, 'presets', request),
    presetFit: (request) => callPlanner(module, 'preset_fit', request),
    // The answer to a request written as JSON text by hand, for escapes JSON.stringify never
    // writes.
    raw: (name, text) => {
      const size = module.lengthBytesUTF8(text) + 1;
      const pointer = module._malloc(size);
      try {
        module.stringToUTF8(text, pointer, size);
        return JSON.parse(module.UTF8ToString(module[`_tarvix_web_${name}`](pointer)));
      } finally {
        module._free(pointer);
      }
    },
  };
}
