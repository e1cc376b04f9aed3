// The recognition languages: "auto" and the 100 language codes of the speech engines, each with
// its English name.

export interface Language {
  code: string;
  name: string;
}

export const AUTO_DETECT: Language = { code: "auto", name: "Auto-detect" };

// The Settings window's "Common" group, in its order.
export const COMMON_LANGUAGE_CODES = ["en", "es", "fr", "de", "zh", "ja", "ko", "pt", "it", "nl", "ru", "ar", "hi"];

// Every code but "auto": the common group first, then the rest in the Settings window's order.
export const LANGUAGES: readonly Language[] = [
  ["en", "English"], ["es", "Spanish"], ["fr", "French"], ["de", "German"], ["zh", "Chinese (Mandarin)"],
  ["ja", "Japanese"], ["ko", "Korean"], ["pt", "Portuguese"], ["it", "Italian"], ["nl", "Dutch"],
  ["ru", "Russian"], ["ar", "Arabic"], ["hi", "Hindi"],
  ["af", "Afrikaans"], ["sq", "Albanian"], ["am", "Amharic"], ["hy", "Armenian"], ["as", "Assamese"],
  ["az", "Azerbaijani"], ["ba", "Bashkir"], ["eu", "Basque"], ["be", "Belarusian"], ["bn", "Bengali"],
  ["bs", "Bosnian"], ["br", "Breton"], ["bg", "Bulgarian"], ["my", "Burmese"], ["yue", "Cantonese"],
  ["ca", "Catalan"], ["hr", "Croatian"], ["cs", "Czech"], ["da", "Danish"], ["et", "Estonian"],
  ["fo", "Faroese"], ["fi", "Finnish"], ["gl", "Galician"], ["ka", "Georgian"], ["el", "Greek"],
  ["gu", "Gujarati"], ["ht", "Haitian Creole"], ["ha", "Hausa"], ["haw", "Hawaiian"], ["he", "Hebrew"],
  ["hu", "Hungarian"], ["is", "Icelandic"], ["id", "Indonesian"], ["jw", "Javanese"], ["kn", "Kannada"],
  ["kk", "Kazakh"], ["km", "Khmer"], ["la", "Latin"], ["lv", "Latvian"], ["ln", "Lingala"],
  ["lt", "Lithuanian"], ["lo", "Lao"], ["lb", "Luxembourgish"], ["mk", "Macedonian"], ["mg", "Malagasy"],
  ["ms", "Malay"], ["ml", "Malayalam"], ["mt", "Maltese"], ["mi", "Maori"], ["mr", "Marathi"],
  ["mn", "Mongolian"], ["ne", "Nepali"], ["no", "Norwegian"], ["nn", "Nynorsk"], ["oc", "Occitan"],
  ["ps", "Pashto"], ["fa", "Persian"], ["pl", "Polish"], ["pa", "Punjabi"], ["ro", "Romanian"],
  ["sa", "Sanskrit"], ["sr", "Serbian"], ["sn", "Shona"], ["sd", "Sindhi"], ["si", "Sinhala"],
  ["sk", "Slovak"], ["sl", "Slovenian"], ["so", "Somali"], ["su", "Sundanese"], ["sw", "Swahili"],
  ["sv", "Swedish"], ["tl", "Tagalog"], ["tg", "Tajik"], ["ta", "Tamil"], ["tt", "Tatar"],
  ["te", "Telugu"], ["th", "Thai"], ["bo", "Tibetan"], ["tr", "Turkish"], ["tk", "Turkmen"],
  ["uk", "Ukrainian"], ["ur", "Urdu"], ["uz", "Uzbek"], ["vi", "Vietnamese"], ["cy", "Welsh"],
  ["yi", "Yiddish"], ["yo", "Yoruba"],
].map(([code, name]) => ({ code, name }));

// Onboarding's "Most common" group, in its order.
export const ONBOARDING_COMMON_CODES = ["auto", "en", "es", "fr", "de", "zh", "ja", "pt", "it", "ar", "hi"];

export function languageName(code: string): string {
  if (code === "auto") return "Auto Detect";
  return LANGUAGES.find((language) => language.code === code)?.name ?? code;
}

// Every code but "auto", sorted by English name in the user's locale order.
export function languagesAtoZ(): Language[] {
  return [...LANGUAGES].sort((a, b) => a.name.localeCompare(b.name));
}
