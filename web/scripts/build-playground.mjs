// Builds the playground as one HTML file that works from a static server and opened directly
// (file://, where a page can fetch nothing): the page, the package's JavaScript, the module's
// glue and its .wasm (base64), the examples, the editor and the code of its worker, all inline; it
// needs no network.
// Usage: node build-playground.mjs PACKAGE_DIR EXAMPLES_DIR PLAYGROUND_DIR OUT_HTML
import { readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { join, dirname } from 'node:path';

const [packageDir, examplesDir, playgroundDir, out] = process.argv.slice(2);
const read = f => readFileSync(f, 'utf8');

// The engine, one module's text that the page imports and its Web Worker runs: the module's glue
// (its factory left in scope), the package (its import of the glue dropped) and the runs.
// The glue names its .wasm beside itself, which a blob: or data: module cannot resolve; the
// engine hands it the bytes, so the name is never used.
const wasmName = 'new URL("boxkit.wasm",import.meta.url).toString()';
const glueText = read(join(packageDir, 'boxkit.mjs'));
if (!glueText.includes(wasmName)) throw new Error('the glue does not name its .wasm as the build knows');
const glue = glueText.replace(wasmName, '"boxkit.wasm"').replace(/export default createBoxkitModule;?\s*$/, '');
if (/\bexport\b/.test(glue.replace(/"[^"]*"/g, ''))) throw new Error('the glue exports more than its factory');
const pkg = read(join(packageDir, 'index.js')).replace(/^import createBoxkitModule from '\.\/boxkit\.mjs';$/m, '');
if (/^import /m.test(pkg)) throw new Error('the package has imports the build does not know');
const engine = [glue, pkg, read(join(playgroundDir, 'engine.js'))].join('\n');

// The editor, bundled from the npm packages in web/node_modules (npm ci).
let esbuild;
try {
  esbuild = await import('esbuild');
} catch {
  throw new Error('esbuild is not installed: run npm ci in web/ first');
}
const editor = (await esbuild.build({
  entryPoints: [join(playgroundDir, 'editor.js')], bundle: true, write: false, minify: true, format: 'iife',
  globalName: 'BoxkitEditor', target: 'es2022', legalComments: 'none', charset: 'utf8',
})).outputFiles[0].text;

const examples = {};
for (const f of readdirSync(examplesDir).filter(f => f.endsWith('.bk')).sort()) examples[f] = read(join(examplesDir, f));
const wasm = readFileSync(join(packageDir, 'boxkit.wasm')).toString('base64');

// "</script" may not appear inside an inline script, nor "<!--", which changes how the rest is
// read: the examples' text is JSON with '<' escaped.
const code = [
  `const EXAMPLES = ${JSON.stringify(examples).replace(/</g, '\\u003c')};`,
  `const WASM_BASE64 = "${wasm}";`,
  editor,
  read(join(playgroundDir, 'playground.js')),
].join('\n');
for (const [what, text] of [['engine', engine], ['page', code]]) {
  if (/<\/script|<!--/i.test(text)) throw new Error(`the inline ${what} code holds "</script" or "<!--"`);
}
const page = read(join(playgroundDir, 'index.html'));
if (!page.includes('/*@BOXKIT@*/') || !page.includes('/*@ENGINE@*/')) throw new Error('no place for the code in index.html');
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, page.replace('/*@ENGINE@*/', () => engine).replace('/*@BOXKIT@*/', () => code));
