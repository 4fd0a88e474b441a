// Types of the boxkit package: the routines and builtins called by name on a simulated PC.

import type { TraceEvent } from './events.js';
/** The events of a report's trace, one type for each kind, made from the library's table. */
export type * from './events.js';

/** A value as the routines take it: NIL (null, undefined), CHARACTER (a Uint8Array, or a string
 * of code page 437 glyphs), NUMERIC (number), LOGICAL (boolean), DATE (Date), ARRAY (an array of
 * values), BLOCK; a Ref passes its value by reference. */
export type Value = null | undefined | number | bigint | string | boolean | Date | Uint8Array | typeof BLOCK | Value[];
export type Argument = Value | Ref;
/** A value as it comes back: CHARACTER as a Uint8Array, DATE as a Date, ARRAY as an array. */
export type Result = null | number | boolean | Date | Uint8Array | typeof BLOCK | Result[];

export declare const BLOCK: { readonly toString: () => 'BLOCK' };
/** What an onKey hook returns to stop a running script at that INKEY(). */
export declare const STOP: unique symbol;

export declare class Ref {
  constructor(value: Value);
  value: Value;
}

export declare class BoxkitError extends Error {
  /** The library's status number (8: a bad argument, 9: the PC is busy, 15: a script error, ...). */
  readonly status: number;
}

export declare class ScriptError extends BoxkitError {
  readonly file: string;
  readonly line: number;
  readonly column: number;
  /** The message without its place. */
  readonly reason: string;
}

export interface PcOptions {
  /** The BIOS video mode, 3 by default (7: the monochrome adapter's segment B000h). */
  mode?: number;
  /** The keyboard status byte at start, 0 by default. */
  kbflags?: number;
  /** Simulated printers' status bytes, at most three (90h: ready). */
  printers?: number[];
  /** Folders of the in-memory directory tree that CDIR moves in, absolute, '/' as separator. */
  folders?: string[];
  /** The 4000 bytes (character, attribute, ...) that the start mode's screen starts with; blank by default. */
  screen?: Uint8Array | number[];
}

export interface RunOptions {
  /** The name errors give the script. */
  file?: string;
  /** Put the trace of every store, busy-wait and call into the report. */
  trace?: boolean;
}

/** The report of `boxkit run --format json` (see docs/json.md). */
export interface Report {
  format: number;
  mode: number;
  results: { line: number; name: string; result: unknown }[];
  b800: string;
  b000: string;
  kbflags: number;
  cwd: string;
  trace?: TraceEvent[];
}

export type RunResult =
  | { stopped?: false; report: Report; json: string; printed: string }
  | { stopped: true; printed: string };

export interface RenderOptions {
  /** What attribute bit 7 means: blinking foreground (default) or a bright background. */
  bit7?: 'blink' | 'bright';
}

export declare class PC {
  /** Each busy-wait of ring (XBXX) or cell (IMBOX) turns; a page paces its frames by them. */
  onWait: ((kind: 'ring' | 'cell', turns: number) => void) | null;
  /** SLEEP(ms). */
  onSleep: ((milliseconds: number) => void) | null;
  /** INKEY(): a key's code, 0 for none, or STOP to stop a running script there. */
  onKey: (() => number | typeof STOP | null | undefined) | null;

  PRNT(...args: Argument[]): Result;
  ATT(...args: Argument[]): Result;
  BXX(...args: Argument[]): Result;
  XBXX(...args: Argument[]): Result;
  IMBOX(...args: Argument[]): Result;
  TAKEOUT(...args: Argument[]): Result;
  ALENG(...args: Argument[]): Result;
  BIGELEM(...args: Argument[]): Result;
  CAPSLOCK(...args: Argument[]): Result;
  CDIR(...args: Argument[]): Result;
  ISPRN(...args: Argument[]): Result;
  SAVESCREEN(top: number, left: number, bottom: number, right: number): Result;
  RESTSCREEN(top: number, left: number, bottom: number, right: number, image: Argument): Result;
  CHR(code: number): Result;
  REPLICATE(text: Argument, count: number): Result;
  SPACE(count: number): Result;
  DATE(text: string): Result;
  BLOCK(): Result;
  CLS(): Result;
  SETMODE(mode: number): Result;
  CURDIR(): Result;
  SLEEP(milliseconds: number): Result;
  INKEY(): Result;
  /** Any routine or builtin by name, in any case. */
  callByName(name: string, ...args: Argument[]): Result;

  /** Runs a script as `boxkit run --format json` does. Throws ScriptError. */
  run(source: string, options?: RunOptions): RunResult;

  /** The 4000 bytes of the screen shown: character and attribute a cell, row by row. */
  screen(): Uint8Array;
  /** Copies bytes into the shown screen from byte offset on, unrecorded. */
  writeScreen(bytes: Uint8Array | number[], offset?: number): void;
  mode: number;
  kbflags: number;
  readonly cwd: string;
  /** 25 lines of 80 glyphs, each ended by "\n". */
  text(options?: { ascii?: boolean }): string;
  /** A standalone HTML page of the screen. */
  html(options?: RenderOptions): string;
  /** 720 x 400 VGA palette indexes, as the PNG renderer draws the screen. */
  raster(options?: RenderOptions & { blinkHidden?: boolean }): Uint8Array;
  /** The same as RGBA pixels for a canvas's ImageData. */
  rgba(options?: RenderOptions & { blinkHidden?: boolean }): Uint8ClampedArray;
  close(): void;
}

export declare class Boxkit {
  readonly routines: readonly string[];
  readonly builtins: readonly string[];
  /** The glyph of each of the 256 bytes. */
  readonly glyphs: readonly string[];
  /** The VGA palette: 16 colours of [r, g, b]. */
  readonly palette: readonly (readonly [number, number, number])[];
  pc(options?: PcOptions): PC;
  cp437(bytes: Uint8Array | number[]): string;
  cp437Bytes(text: string): Uint8Array;
}

export declare function loadBoxkit(options?: { wasmBinary?: Uint8Array | ArrayBuffer }): Promise<Boxkit>;
export default loadBoxkit;
