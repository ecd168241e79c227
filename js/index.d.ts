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
  /** translate(): give the result `spans` (the translation then takes longer). */
  spans?: boolean;
}

/**
 * The input token that an output token was printed for: an operand's number, literal or name; an operator's
 * token; a call's name; the target of `=>x`; the statement's newline; the error's token. In bytes of the
 * output and of the input's UTF-8.
 */
export interface Span {
  outputOffset: number;
  outputLength: number;
  inputOffset: number;
  inputLength: number;
}

/** What the scanner passed over in the statement that holds an error, before the error's token. */
export interface ErrorNote {
  /**
   * 'comment-join': a comment, which took its newline, joining its line to the next;
   * 'continuation': a backslash-newline; 'skipped': bytes that no token takes (`@`, a carriage return).
   */
  kind: 'comment-join' | 'continuation' | 'skipped';
  /** Where it begins in the input, in bytes of its UTF-8. */
  offset: number;
  /** Its length in bytes. */
  length: number;
}

/** Where a translation stopped. Offsets and lengths are in bytes of the input's UTF-8. */
export interface TranslationError<T extends string | Uint8Array = string> {
  /** 'fatal': the input could not be held (exit status 2). */
  kind: 'syntax error' | 'stack overflow' | 'fatal';
  /** The line as the diagnostic prints it (after a NEWLINE token, the next line's number). */
  line: number;
  /** The token at which the parse stopped (a double-quoted literal from its opening quote); the input's length at its end. */
  offset: number;
  /** The token's length; 0 at the end of the input, also inside a literal left open. */
  length: number;
  /** 1 + the bytes from the start of the physical line that holds `offset`. */
  column: number;
  /** The token's text as the diagnostic shows it. */
  text: T;
  /** 'syntax error', 'yacc stack overflow', or the fatal message. */
  message: string;
  /** In input order. */
  notes: ErrorNote[];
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
  /** Where it stopped at an error; null when it did not. */
  error: TranslationError<T> | null;
  /** With `{spans: true}`: the span of every output token, in output order. */
  spans?: Span[];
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
  /** Where the translation stopped, once it has ended at an error; else null. */
  readonly error: TranslationError<T> | null;
  /** Gives the translator's memory back; it cannot be used after. */
  free(): void;
}

interface TokenCommon<T extends string | Uint8Array> {
  /**
   * NUM: the number as printed; STR, QSTR: the literal's text with "]]" undone; VAR: the name;
   * EXEC: the name called; ASSIGN: the name assigned; END: "\n"; ERROR: the message.
   */
  text: T;
  /** Where the token's first byte is in the stream, in bytes. */
  offset: number;
}

/** NUM[2.000000e+00]: a number. */
export interface NumToken<T extends string | Uint8Array = string> extends TokenCommon<T> {
  kind: 'NUM';
  /** The number (Infinity for Inf). */
  value: number;
  count?: undefined;
  line?: undefined;
}

/** EXEC[name,n]: a call, or an operator (":add"), of n operands. */
export interface ExecToken<T extends string | Uint8Array = string> extends TokenCommon<T> {
  kind: 'EXEC';
  value?: undefined;
  /** The operand count. */
  count: number;
  line?: undefined;
}

/** ERROR[line: message]: where the translation stopped. */
export interface ErrorToken<T extends string | Uint8Array = string> extends TokenCommon<T> {
  kind: 'ERROR';
  value?: undefined;
  count?: undefined;
  /** The line number. */
  line: number;
}

/** STR[...], QSTR[...], VAR[name], =>name and the newline that ends a statement: a text alone. */
export interface TextToken<T extends string | Uint8Array = string> extends TokenCommon<T> {
  kind: 'STR' | 'QSTR' | 'VAR' | 'ASSIGN' | 'END';
  value?: undefined;
  count?: undefined;
  line?: undefined;
}

/**
 * One token of the postfix stream, told apart by `kind`: after `if (t.kind === 'EXEC')`,
 * `t.count` is a number. The fields of the other kinds are undefined.
 */
export type Token<T extends string | Uint8Array = string> = NumToken<T> | ExecToken<T> | ErrorToken<T> | TextToken<T>;

/** The kinds, as zelk.h names them (ZELK_TOKEN_NUM, ...). */
export type TokenKind = Token['kind'];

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
