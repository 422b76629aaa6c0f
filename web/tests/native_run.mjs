// The native tool on one request, for tests in other languages: the request as JSON on
// standard input (or { request, downloaded } with the configuration the page offers, or
// { preset_fit } with the page's request for a spherical preset), what `tarvix` made of it as
// JSON on standard output.
import fs from 'node:fs';
import path from 'node:path';
import { runNative, runNativePresetFit } from './native.mjs';

const tool = path.resolve(process.argv[2]);
const given = JSON.parse(fs.readFileSync(0, 'utf8'));
let out;
if (given.preset_fit) {
  out = runNativePresetFit(tool, given.preset_fit);
} else {
  const [request, downloaded] = given.request ? [given.request, given.downloaded] : [given, undefined];
  out = runNative(tool, request, downloaded);
}
process.stdout.write(JSON.stringify(out));
