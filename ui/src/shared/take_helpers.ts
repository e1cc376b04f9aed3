// Texts and small rules that the window take, the hot-key take and the imports share.

const ENGINE_WORDS = /\b(model|runtime|backend|engine|asset|download|path|archive|package|dll|onnx|bin|gpu)\b/i;
const KEPT_RECORDING = "Your recording was kept as";

export function joinWordList(words: readonly string[]): string {
  if (words.length <= 1) return words[0] ?? "";
  return `${words.slice(0, -1).join(", ")} and ${words[words.length - 1]}`;
}

export function namesEngineInternals(text: string): boolean {
  return ENGINE_WORDS.test(text);
}

export function startErrorText(error: string): string {
  return namesEngineInternals(error) ? "Recording could not start. Please try again." : error;
}

export function keptRecordingNotice(error: string | null | undefined): string | null {
  const at = (error ?? "").indexOf(KEPT_RECORDING);
  return at < 0 ? null : (error as string).slice(at);
}

// Take and import failures: a kept-recording message whole, engine internals replaced by a plain
// sentence, anything else as it is.
export function takeErrorText(error: string, fallback = "Transcription failed. Please try again."): string {
  if (error.includes(KEPT_RECORDING)) return error;
  return namesEngineInternals(error) ? fallback : error;
}

export const NOTIFICATION_BODY_LIMIT = 80;

export function notificationBody(text: string): string {
  return text.length > NOTIFICATION_BODY_LIMIT ? `${text.slice(0, NOTIFICATION_BODY_LIMIT)}...` : text;
}

export function speakerWarningLine(warning: string | null | undefined): string | null {
  if (!warning) return null;
  const notSetUp = "Speaker labels are not set up yet. Your transcript will come without labels.";
  return warning === notSetUp
    ? warning
    : "Speaker labels could not be added for this recording. Your transcript is still available.";
}
