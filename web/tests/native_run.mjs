// The native tool on one request, for tests in other languages: { request, downloaded, lens } as
// JSON on standard input, with the configuration the page offers (or none) and the module's lens
// table; what `tarvix` made of it as JSON on standard output.
import fs from 'node:fs';
import path from 'node:path';
import { runNative } from './native.mjs';

const given = JSON.parse(fs.readFileSync(0, 'utf8'));
const out = runNative(path.resolve(process.argv[2]), given.request,
                      given.downloaded ?? undefined, given.lens);
process.stdout.write(JSON.stringify(out));
