// A reply's text, decoded piece by piece as its body arrives. A long reply (the whole history is
// tens of megabytes) would otherwise be gathered by the browser into one buffer first, and in
// WebKit that gathering costs about as much again as the transfer itself.
export async function replyText(response: Response): Promise<string> {
  if (!response.body) return response.text();
  const reader = response.body.getReader();
  // stream: a letter whose bytes are split between two pieces is decoded once both have come.
  const decoder = new TextDecoder();
  const parts: string[] = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(decoder.decode(value, { stream: true }));
  }
  parts.push(decoder.decode());
  return parts.join("");
}
