// zelk: Standard MIDI File bytes in, the TARNE MML score's bytes out, as
// the command line writes them.

/** The switches of a conversion, as the command line's. */
export interface ConvertOptions {
  /** -D: numbers and raw bytes instead of names and recognised messages. */
  direct?: boolean;
  /** -W: long TARNE commands instead of the short MML commands. */
  longForm?: boolean;
  /** -M: 1 General MIDI, 2 Roland GS, 3 both (the default), 0 neither; 0 to 255. */
  modeMask?: number;
  /** -V: controllers echoed as comments in the score. */
  verbose?: boolean;
  /** -$: bytes, delta times and notes traced into the score. */
  trace?: boolean;
  /**
   * The input's file name, as the command line would be given it; the
   * diagnostics name it ("zelk: song.mid: unexpected end of file"). A name
   * without an extension is taken as it is. Without one the input is
   * standard input, "-".
   */
  name?: string;
}

/** A conversion that failed, with the command line's diagnostic as its message. */
export declare class ZelkError extends Error {
  readonly name: 'ZelkError';
  /** The command line's exit status (1). */
  readonly status: number;
  /** Everything the program wrote on standard error. */
  readonly stderr: string;
  /** The score written before the conversion stopped, or null when none was begun. */
  readonly partial: Uint8Array | null;
}

/** What one run of the program gave. */
export interface RunResult {
  status: number;
  stdout: Uint8Array;
  stderr: Uint8Array;
  /** The files the program opened for writing, in order. */
  outputs: { name: string; size: number; parts: Uint8Array[]; bytes(): Uint8Array }[];
}

export interface RunOptions {
  /** Files in the program's current directory, by relative path. */
  files?: Record<string, Uint8Array>;
  /** The bytes of standard input (none: it is empty). */
  stdin?: Uint8Array;
  /** Called now and then while the program runs. */
  onProgress?: (progress: { read: number; size: number; written: number }) => void;
}

/**
 * The score of the Standard MIDI File `midi`: its bytes exactly as
 * `zelk [switches] NAME -` writes them (CR LF line ends; song texts as the
 * file holds them). Rejects with a ZelkError when the command line would
 * fail, with a TypeError or RangeError for options it cannot take.
 */
export declare function convert(midi: Uint8Array | ArrayBuffer | ArrayBufferView, options?: ConvertOptions):
  Promise<Uint8Array>;

/** The way back's options. */
export interface ToMidiOptions {
  /**
   * The score's file name, as the command line would be given it; the
   * diagnostics name it ("zelk: song.zlk:31:9: ..."). Without one the score
   * is standard input, "-".
   */
  name?: string;
}

/**
 * The Standard MIDI File of a score (as zelk wrote it, or edited by hand):
 * its bytes exactly as `zelk --to-midi NAME -` writes them. A string is the
 * score's text, taken in UTF-8. Rejects with a ZelkError, the command
 * line's diagnostic its message, for a score that is not one.
 */
export declare function toMidi(score: Uint8Array | ArrayBuffer | ArrayBufferView | string, options?: ToMidiOptions):
  Promise<Uint8Array>;

/** The program run once, as `zelk ARGS...`, over a file system of its own. */
export declare function run(args: string[], options?: RunOptions): Promise<RunResult>;

/** Reads and compiles the program and its catalog now (the first call does otherwise). */
export declare function load(): Promise<{ module: WebAssembly.Module; catalog: Uint8Array }>;
