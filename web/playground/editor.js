// The playground's script editor: CodeMirror's view, which draws only the lines in view, with
// line numbers, undo, the moves that reach lines not drawn yet (Tab leaves it), the script language's routine names, builtins, strings, numbers and
// comments highlighted, and the place of an error marked. The build bundles it for the page.
import { EditorState, StateEffect, StateField, RangeSet, RangeSetBuilder } from '@codemirror/state';
import { EditorView, Decoration, ViewPlugin, GutterMarker, gutterLineClass, keymap, lineNumbers, highlightActiveLine, drawSelection } from '@codemirror/view';
import {
  history, historyKeymap, insertNewline, selectAll, cursorLineUp, cursorLineDown, selectLineUp, selectLineDown,
  cursorPageUp, cursorPageDown, selectPageUp, selectPageDown, cursorDocStart, cursorDocEnd, selectDocStart, selectDocEnd,
  cursorLineBoundaryBackward, cursorLineBoundaryForward, selectLineBoundaryBackward, selectLineBoundaryForward,
} from '@codemirror/commands';

const TOKEN = /(\/\/.*|&&.*)|("(?:[^"\\]|\\.)*"?|'(?:[^'\\]|\\.)*'?)|([A-Za-z_]\w*)(?=[ \t]*\()|([A-Za-z_]\w*)|(\.[TtFf]\.)|(-?(?:0[xX][0-9A-Fa-f]*|(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?))/g;
const mark = cls => Decoration.mark({ class: cls });
const KIND = { c: mark('tok-c'), s: mark('tok-s'), r: mark('tok-r'), b: mark('tok-b'), n: mark('tok-n'), k: mark('tok-k') };

// The kind of each token of a line: [from, to, kind] relative to the line.
export function tokens(line, routines, builtins) {
  if (/^[ \t]*\*/.test(line)) return line.length ? [[0, line.length, 'c']] : [];
  const out = [];
  for (const m of line.matchAll(TOKEN)) {
    let kind = '';
    if (m[1]) kind = 'c';
    else if (m[2]) kind = 's';
    else if (m[3]) { const u = m[3].toUpperCase(); kind = routines.has(u) ? 'r' : builtins.has(u) ? 'b' : ''; }
    else if (m[4]) kind = m[4].toUpperCase() === 'NIL' ? 'k' : '';
    else if (m[5]) kind = 'k';
    else if (m[6]) kind = 'n';
    if (kind) out.push([m.index, m.index + m[0].length, kind]);
  }
  return out;
}

function highlighter(routines, builtins) {
  const build = view => {
    const builder = new RangeSetBuilder();
    for (const { from, to } of view.visibleRanges) {
      for (let pos = from; pos <= to;) {
        const line = view.state.doc.lineAt(pos);
        for (const [a, b, kind] of tokens(line.text, routines, builtins)) builder.add(line.from + a, line.from + b, KIND[kind]);
        pos = line.to + 1;
      }
    }
    return builder.finish();
  };
  return ViewPlugin.fromClass(class {
    constructor(view) { this.decorations = build(view); }
    update(u) { if (u.docChanged || u.viewportChanged) this.decorations = build(u.view); }
  }, { decorations: v => v.decorations });
}

// The error's place: its line, its number and the character at its column marked until the next
// edit. The effect carries { marks, numbers }, or null to clear.
const setError = StateEffect.define();
const none = { marks: Decoration.none, numbers: RangeSet.empty };
const errorField = StateField.define({
  create: () => none,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setError)) value = e.value ?? none;
    return tr.docChanged ? none : value;
  },
  provide: f => [EditorView.decorations.from(f, v => v.marks), gutterLineClass.from(f, v => v.numbers)],
});
const errorLine = Decoration.line({ class: 'cm-error-line' });
const errorPlace = Decoration.mark({ class: 'cm-error-place' });
const errorNumber = new class extends GutterMarker { elementClass = 'cm-error-number'; }();

const theme = EditorView.theme({
  '&': { color: '#e8e8e8', backgroundColor: '#101014', fontSize: '14px', height: '100%' },
  '.cm-scroller': { fontFamily: 'ui-monospace, monospace', lineHeight: '20px' },
  '.cm-content': { caretColor: '#fff' },
  '.cm-cursor': { borderLeftColor: '#fff' },
  '&.cm-focused': { outline: 'none' },  // the page outlines the editor's box, which clips this
  '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection': { backgroundColor: '#3d59a1 !important' },
  '.cm-gutters': { backgroundColor: '#16161c', color: '#9d9da6', border: 'none' },
  '.cm-activeLine': { backgroundColor: '#ffffff0a' },
  '.cm-error-line': { backgroundColor: '#4a1c1c' },
  '.cm-error-place': { backgroundColor: '#d33', color: '#fff', borderRadius: '2px' },
  '.cm-gutterElement.cm-error-number': { backgroundColor: '#a22', color: '#fff' },
  '.tok-r': { color: '#7dcfff', fontWeight: 'bold' },
  '.tok-b': { color: '#bb9af7' },
  '.tok-s': { color: '#9ece6a' },
  '.tok-n': { color: '#ff9e64' },
  '.tok-c': { color: '#8b93ad', fontStyle: 'italic' },
  '.tok-k': { color: '#e0af68' },
}, { dark: true });

// The moves that reach lines not drawn yet, Enter without indenting, undo and redo; the rest are
// the browser's own editing keys, and Tab leaves the editor.
const keys = [
  { key: 'Enter', run: insertNewline },
  { key: 'Mod-a', run: selectAll },
  { key: 'ArrowUp', run: cursorLineUp, shift: selectLineUp },
  { key: 'ArrowDown', run: cursorLineDown, shift: selectLineDown },
  { key: 'PageUp', run: cursorPageUp, shift: selectPageUp },
  { key: 'PageDown', run: cursorPageDown, shift: selectPageDown },
  { key: 'Home', run: cursorLineBoundaryBackward, shift: selectLineBoundaryBackward },
  { key: 'End', run: cursorLineBoundaryForward, shift: selectLineBoundaryForward },
  { key: 'Mod-Home', run: cursorDocStart, shift: selectDocStart },
  { key: 'Mod-End', run: cursorDocEnd, shift: selectDocEnd },
];

/**
 * An editor in parent. onChange() after each edit; onRun() at Ctrl+Enter; routines and builtins
 * are the names (upper case) to highlight. Returns { text, setText, markError, focus, view }.
 */
export function createEditor({ parent, label, describedBy, onChange = () => {}, onRun = () => {}, routines = [], builtins = [] }) {
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: '',
      extensions: [
        lineNumbers(),
        EditorView.updateListener.of(u => { if (u.docChanged) onChange(); }),
        history(),
        drawSelection(),
        highlightActiveLine(),
        keymap.of([{ key: 'Mod-Enter', run: () => { onRun(); return true; } }, ...keys, ...historyKeymap]),
        highlighter(new Set(routines), new Set(builtins)),
        errorField,
        theme,
        EditorView.contentAttributes.of({ tabindex: '0', 'aria-label': label, 'aria-describedby': describedBy, spellcheck: 'false', autocapitalize: 'off', autocorrect: 'off' }),
      ],
    }),
  });
  return {
    view,
    get text() { return view.state.doc.toString(); },
    get length() { return view.state.doc.length; },
    setText(text) {
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, selection: { anchor: 0 }, scrollIntoView: true });
    },
    /** Marks line and column (from 1, in characters) and puts the caret there; line 0 clears. */
    markError(line, column) {
      if (!line) {
        view.dispatch({ effects: setError.of(null) });
      } else {
        const doc = view.state.doc;
        const l = doc.line(Math.min(line, doc.lines));
        const chars = Array.from(l.text);
        const k = Math.min(Math.max(0, column - 1), chars.length);
        const at = l.from + chars.slice(0, k).join('').length;
        const end = Math.min(l.to, at + (chars[k]?.length ?? 0));
        const marks = [errorLine.range(l.from)];
        if (end > at) marks.push(errorPlace.range(at, end));
        view.dispatch({
          effects: [setError.of({ marks: Decoration.set(marks), numbers: RangeSet.of([errorNumber.range(l.from)]) }),
            EditorView.scrollIntoView(at, { y: 'center' })],
          selection: { anchor: at },
        });
        view.focus();
      }
    },
    focus() { view.focus(); },
    caret() { return view.state.selection.main.head; },
  };
}
