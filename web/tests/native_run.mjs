// The native tool on one request, for tests in other languages: the request as JSON on
// standard input (or { request, downloaded } with the configuration the page offers), what
// `tarvix` made of it as JSON on standard output.
import fs from 'node:fs';
import path from 'node:path';
import { runNative } from './native.mjs';

const given = JSON.parse(fs.readFileSync(0, 'utf8'));
const [request, downloaded] = given.request ? [given.request, given.downloaded] : [given, undefined];
const out = runNative(path.resolve(process.argv[2]), request, downloaded);
process.stdout.write(JSON.stringify(out));
