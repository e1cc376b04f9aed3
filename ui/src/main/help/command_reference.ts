// The words a user can say while dictating and what each writes: shown as the table of the
// "Voice command list" guide and searched as that guide's extra text.

export interface SpokenCommand {
  say: readonly string[];
  sayLabel?: string;
  symbol?: string;
  note?: string;
}

export interface SpokenCommandGroup {
  title: string;
  rows: readonly SpokenCommand[];
}

const DOUBLE_QUOTE = '"';
const SINGLE_QUOTE = "'";

export const SPOKEN_COMMANDS: readonly SpokenCommandGroup[] = [
  {
    title: "Lines",
    rows: [
      { say: ["new line", "next line"], note: "A new line" },
      { say: ["line break"], note: "A new line, without a capital after it" },
      { say: ["new paragraph", "next paragraph"], note: "A new paragraph" },
      { say: ["new sentence", "next sentence"], symbol: ".", note: "and starts the next sentence" },
    ],
  },
  {
    title: "Sentence end",
    rows: [
      { say: ["period", "full stop"], symbol: "." },
      { say: ["end of sentence"], symbol: "." },
      { say: ["question mark"], symbol: "?" },
      { say: ["exclamation point", "exclamation mark"], symbol: "!" },
    ],
  },
  {
    title: "Pauses",
    rows: [
      { say: ["comma"], symbol: "," },
      { say: ["colon"], symbol: ":" },
      { say: ["semicolon", "semi colon"], symbol: ";" },
      { say: ["dash", "em dash"], note: "A long dash" },
      { say: ["en dash"], note: "A short dash" },
      { say: ["ellipsis", "dot dot dot"], symbol: "..." },
    ],
  },
  {
    title: "Brackets and quotes",
    rows: [
      { say: ["open quote", "begin quote"], symbol: DOUBLE_QUOTE, note: "opening" },
      { say: ["close quote", "end quote"], symbol: DOUBLE_QUOTE, note: "closing" },
      { say: ["open single quote"], symbol: SINGLE_QUOTE, note: "opening" },
      { say: ["close single quote"], symbol: SINGLE_QUOTE, note: "closing" },
      { say: ["apostrophe"], symbol: SINGLE_QUOTE },
      { say: ["open parenthesis", "left paren"], symbol: "(" },
      { say: ["close parenthesis", "right paren"], symbol: ")" },
      { say: ["open bracket"], symbol: "[" },
      { say: ["close bracket"], symbol: "]" },
    ],
  },
  {
    title: "Symbols",
    rows: [
      { say: ["dot"], symbol: ".", note: "without ending the sentence" },
      { say: ["hyphen"], symbol: "-" },
      { say: ["forward slash", "slash"], symbol: "/" },
      { say: ["backslash"], symbol: "\\" },
      { say: ["ampersand"], symbol: "&" },
      { say: ["at sign"], symbol: "@" },
      { say: ["hashtag", "hash sign"], symbol: "#" },
      { say: ["dollar sign"], symbol: "$" },
      { say: ["percent", "percent sign"], symbol: "%" },
      { say: ["asterisk"], symbol: "*" },
      { say: ["underscore"], symbol: "_" },
      { say: ["plus sign"], symbol: "+" },
      { say: ["equals sign"], symbol: "=" },
    ],
  },
  {
    title: "Formatting",
    rows: [
      { say: ["cap"], sayLabel: '"cap", then a word', note: 'That word with a capital letter, for example "cap smith" gives Smith' },
      { say: ["all caps"], sayLabel: '"all caps", then a word', note: 'That word in capitals, for example "all caps nasa" gives NASA' },
      { say: ["no space"], sayLabel: 'a word, "no space", a word', note: 'The two words joined, for example "e no space mail" gives email' },
      { say: ["caps on"], note: 'Capitals from here until "caps off" in the same dictation' },
      { say: ["caps off"], note: 'Ends the capitals started with "caps on"' },
    ],
  },
  {
    title: "Shortcuts",
    rows: [
      {
        say: ["insert"],
        sayLabel: "insert, then a spoken name",
        note: 'The text shortcut with that spoken name, for example "insert thank you note"',
      },
    ],
  },
  {
    title: "Corrections",
    rows: [
      {
        say: ["scratch that", "delete that", "undo that"],
        note:
          "Said on its own: removes your previous dictation from the app it was pasted into, within 2 minutes, if the " +
          "text there has not changed since. It works in apps that let Marrowtindle read the text field: on Windows " +
          "that includes web browsers such as Edge, Chrome and Brave, and standard text boxes such as Notepad; apps " +
          'that do not let Marrowtindle check their text are left unchanged. Inside a longer dictation, "scratch that" ' +
          "drops the sentence before it.",
      },
    ],
  },
  {
    title: "Spelling",
    rows: [
      {
        say: ["spell"],
        sayLabel: '"spell", then the letters',
        note:
          'The letters as one word, for example "call spell M A R I S O L tomorrow" gives call Marisol tomorrow. Use ' +
          'letters or Alpha, Bravo, Charlie, say "cap" before a letter for a capital, and "spell that" works too. ' +
          'Ordinary uses such as "spell out" or "a dry spell" stay words.',
      },
    ],
  },
  {
    title: "Your commands",
    rows: [
      {
        say: ["your phrase"],
        sayLabel: "one of your voice commands, on its own",
        note:
          "Runs its steps in the app you are typing in: text, keys such as Return or Tab, short waits and text " +
          "shortcuts. Make them in Settings, Voice Commands.",
      },
    ],
  },
];

// The "Say" cell: the row's own label, else each phrase in double quotes joined by " or ".
export function sayCell(row: SpokenCommand): string {
  return row.sayLabel ?? row.say.map((phrase) => `"${phrase}"`).join(" or ");
}

// Every phrase and every note, in table order: the extra search text of the command list.
export function spokenCommandSearchText(): string {
  const pieces: string[] = [];
  for (const group of SPOKEN_COMMANDS) {
    for (const row of group.rows) {
      pieces.push(...row.say);
      if (row.note) pieces.push(row.note);
    }
  }
  return pieces.join(" ");
}
