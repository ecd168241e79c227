// Types of the zelk package (index.js).

/** Where the module finds zelk.wasm, for bundlers and pages that move it. */
export interface ZelkOptions {
  /** The bytes of dist/zelk.wasm, already loaded. */
  wasmBinary?: ArrayBuffer | Uint8Array;
  /** Maps "zelk.wasm" to the URL to fetch it from (browsers). */
  locateFile?: (path: string, scriptDirectory: string) => string;
}

export interface TranslateOptions {
  /** The number that diagnostics give to the first line; 1 when left out. */
  firstLine?: number;
}

/** A whole translation: what the program writes, and how it ends. */
export interface Translation<T extends string | Uint8Array = string> {
  /** What the program writes to standard output. */
  output: T;
  /** What it writes to standard error. */
  diagnostics: T;
  /** 1 after a translation that reached its end, with or without a syntax error; 2 after a fatal error. */
  exitStatus: number;
  /** The whole input was translated without an error. */
  accepted: boolean;
}

export interface TranslatorOptions extends TranslateOptions {
  /** Give output and diagnostics as Uint8Arrays, the bytes as written, instead of strings. */
  bytes?: boolean;
}

export interface Piece<T extends string | Uint8Array = string> {
  /** The output written while the piece was translated. */
  output: T;
  /** The diagnostics written meanwhile. */
  diagnostics: T;
  /** The translation has ended (a syntax error or a fatal condition); later pieces are ignored. */
  ended: boolean;
}

/** A translation that is pushed its input in pieces of any size (made by `new z.Translator()`). */
export interface Translator<T extends string | Uint8Array = string> {
  /** Translates the next piece; a token cut off at its end is completed by the next piece. */
  feed(piece: string | Uint8Array): Piece<T>;
  /** The end of the input: the last token is completed and the translation ends. */
  finish(): Translation<T>;
  /** The whole input was translated without an error (after finish). */
  readonly accepted: boolean;
  /** Gives the translator's memory back; it cannot be used after. */
  free(): void;
}

export type TokenKind = 'NUM' | 'STR' | 'QSTR' | 'VAR' | 'EXEC' | 'ASSIGN' | 'END' | 'ERROR';

/** One token of the postfix stream. */
export interface Token<T extends string | Uint8Array = string> {
  kind: TokenKind;
  /**
   * NUM: the number as printed; STR, QSTR: the literal's text with "]]" undone; VAR: the name;
   * EXEC: the name called; ASSIGN: the name assigned; END: "\n"; ERROR: the message.
   */
  text: T;
  /** Where the token's first byte is in the stream, in bytes. */
  offset: number;
  /** NUM: the number (Infinity for Inf). */
  value?: number;
  /** EXEC: the operand count. */
  count?: number;
  /** ERROR: the line number. */
  line?: number;
}

/** Thrown by tokens() at bytes zelk could not have written. */
export interface TokenError extends SyntaxError {
  /** The offset of the first byte that could not be read. */
  offset: number;
  /** The tokens read before it. */
  tokens: Token<string | Uint8Array>[];
}

export interface Zelk {
  /** The library's version, "major.minor.patch". */
  readonly version: string;
  /** Translates a whole input; a string gives strings, a Uint8Array gives Uint8Arrays. */
  translate(input: string, options?: TranslateOptions): Translation<string>;
  translate(input: Uint8Array, options?: TranslateOptions): Translation<Uint8Array>;
  Translator: {
    new (options?: TranslatorOptions & { bytes?: false }): Translator<string>;
    new (options: TranslatorOptions & { bytes: true }): Translator<Uint8Array>;
  };
  /** Reads a translation's output back into tokens; throws a TokenError at bytes zelk could not have written. */
  tokens(output: string): Token<string>[];
  tokens(output: Uint8Array): Token<Uint8Array>[];
}

/** Loads the WebAssembly module. */
export default function createZelk(options?: ZelkOptions): Promise<Zelk>;
export { createZelk };
