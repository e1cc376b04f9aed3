// One collator of the user's locale for every locale-aware sort: building it once keeps sorts of
// tens of thousands of terms fast, where a locale comparison per pair would not be.

let collator: Intl.Collator | null = null;

export function compareText(a: string, b: string): number {
  collator ??= new Intl.Collator();
  return collator.compare(a, b);
}

export function sortedBy<T>(items: readonly T[], key: (item: T) => string): T[] {
  return [...items].sort((a, b) => compareText(key(a), key(b)));
}
