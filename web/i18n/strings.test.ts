import { describe, expect, it } from "vitest";
import { lessonById, noteOrder } from "../music";
import { languageCodes } from "./languages";
import { ModeLabelKeys } from "./labelKeys";
import { StringTable, type StringKey } from "./strings";
import { translator } from "./languageContext";

// Written out by hand, in the order the screens and the manual rely on.
const expectedKeys = [
  "yourProgress",
  "userManual",
  "settings",
  "logOut",
  "logInRegister",
  "hi",
  "earTrainingExercise",
  "exerciseInstructions",
  "keyboardShortcuts",
  "practiceSessionBanner",
  "shortcutFor",
  "selectLevelPrompt",
  "start",
  "rePlay",
  "answer",
  "incorrectTryAgain",
  "continueLabel",
  "quit",
  "exercisesCompleted",
  "totalAttempts",
  "session",
  "interval",
  "playInterval",
  "scoredSessionComplete",
  "sessionSummary",
  "seeResults",
  "level",
  "lesson",
  "lessonLocked",
  "soundInstrument",
  "instrumentPiano",
  "instrumentGuitar",
  "instrumentViolin",
  "instrumentOrgan",
  "chordVolume",
  "chordVolumeHelp",
  "referenceSound",
  "referenceSoundChord",
  "referenceSoundTonic",
  "referenceSoundNone",
  "octaveReference",
  "octaveReferenceHelp",
  "playbackScaleOnError",
  "playbackScaleOnErrorHelp",
  "incorrectScalePlayed",
  "correctAnswerFeedback",
  "anonymousNoProgressLockNotice",
  "loggedInProgressionNotice",
  "intervalUnison",
  "intervalMinor2nd",
  "intervalMajor2nd",
  "intervalMinor3rd",
  "intervalMajor3rd",
  "intervalPerfect4th",
  "intervalTritone",
  "intervalPerfect5th",
  "intervalMinor6th",
  "intervalMajor6th",
  "intervalMinor7th",
  "intervalMajor7th",
  "intervalOctave",
  "defaultLevel",
  "iterationsPerLevel",
  "iterationsHelp",
  "responseTime",
  "responseTimeHelp",
  "noteNomenclature",
  "nomenclatureLatin",
  "nomenclatureLatinMono",
  "nomenclatureAnglo",
  "saveSettings",
  "saving",
  "settingsSaved",
  "loadingSettings",
  "logIn",
  "createAccount",
  "username",
  "password",
  "createAccountButton",
  "pleaseWait",
  "noAccountYet",
  "register",
  "alreadyHaveAccount",
  "somethingWentWrong",
  "loading",
  "noExercisesYet",
  "byLevel",
  "byMode",
  "byLesson",
  "modeUnspecified",
  "exercises",
  "successRate",
  "avgResponse",
  "recentExercises",
  "correct",
  "timedOut",
  "incorrect",
  "loginToSaveProgress",
  "loginRequiredForProgress",
  "trainingSession",
  "attempts",
  "rating",
  "overallRating",
  "ratingMastered",
  "ratingKeepTraining",
  "ratingNovice",
  "ratingNoData",
  "exportPdf",
  "octaveAbbrev",
  "exerciseSummary",
  "totalExercisesCompleted",
  "totalAttemptsMade",
  "perfectScore",
  "keepPracticing",
  "returnHome",
  "mistakenNotesHeading",
  "practiceMistakenNotesBtn",
  "continuePracticingBtn",
  "returnToLessonBtn",
  "backToTraining",
  "seeYourProgress",
  "userManualTitle",
  "whyEarTraining",
  "whyEarTrainingBody",
  "understandingNotes",
  "understandingNotesBody",
  "intervalsTopic",
  "intervalsBody",
  "chordsTopic",
  "trainingParameters",
  "numberOfOctaves",
  "octavesAll",
  "keySelection",
  "modeSelection",
  "chordModeMajor",
  "chordModeMinor",
  "chordModeDominant7",
  "chordModeAugmented",
  "chordModeDiminished",
  "cancel",
  "save",
  "saveAndExit",
  "chordsBody",
  "accountsAndProgressTopic",
  "accountsAndProgressBody",
  "masteryRulesTopic",
  "masteryRulesBody",
];

// Keys added after the table, appended in this order.
const laterKeys = [
  "resolveToDo",
  "resolveToDoHelp",
  "focusWeakNotes",
  "focusWeakNotesHelp",
  "progressOverTime",
  "allLessons",
  "exercisesPerDay",
  "date",
  "showTable",
  "hideTable",
  "noRecentDays",
  "exportJson",
  "exportCsv",
  "importResults",
  "importing",
  "importFinished",
  "importAdded",
  "importDuplicates",
  "importRefused",
  "importFirstRefusal",
  "importTooLarge",
  "importNotJson",
  "intervalAugmented2nd",
  "confusionTitle",
  "confusionSentence",
  "confusionNone",
  "confusionTableCaption",
  "confusionAsked",
  "confusionAnsweredAs",
  "confusionDegree",
  "confusionPractise",
  "confusionWindow",
  "dailyGoal",
  "dailyGoalHelp",
  "dailyGoalToday",
  "dailyGoalLabel",
  "streakCurrent",
  "streakLongest",
  "streakDays",
  "streakOneDay",
  "referenceCadence",
  "keyChange",
  "keyFixed",
  "keyEveryQuestion",
  "keyEveryFive",
  "correctAnswers",
  "timeUp",
  "replayReference",
  "replayTonic",
  "replayCadence",
  "nextLesson",
  "octavesPlural",
  "rightAnswerMark",
  "yourAnswerMark",
  "answerBySinging",
  "answerBySingingHelp",
  "singingMeter",
  "singingWaiting",
  "singingListening",
  "singingNearest",
  "microphoneDenied",
  "microphoneMissing",
  "microphoneUnavailable",
  "selectLevelPromptNarrow",
  "close",
  "menu",
];

const keys = Object.keys(StringTable) as StringKey[];

describe("StringTable", () => {
  it("has the 147 keys of the table in their fixed order, then the later ones", () => {
    expect(expectedKeys).toHaveLength(147);
    expect(keys).toEqual([...expectedKeys, ...laterKeys]);
  });

  it.each(languageCodes)("has a non-empty text for every key in %s and no other language", (lang) => {
    for (const key of keys) {
      expect(Object.keys(StringTable[key]), key).toEqual(["en", "it", "pt"]);
      expect(StringTable[key][lang].trim(), `${key} in ${lang}`).not.toBe("");
    }
  });

  // Word order differs between the languages, so only the set of a template's placeholders is fixed.
  const templates: Partial<Record<StringKey, string[]>> = {
    sessionSummary: ["{attempts}", "{correct}", "{count}", "{level}"],
    confusionSentence: ["{asked}", "{asked}", "{heard}", "{percent}"],
    dailyGoalToday: ["{count}", "{goal}"],
    streakDays: ["{days}"],
  };

  it.each(languageCodes)("holds its placeholders only in the templates (%s)", (lang) => {
    expect(StringTable.sessionSummary[lang].match(/\{\w+\}/g)).toEqual([
      "{count}",
      "{level}",
      "{correct}",
      "{attempts}",
    ]);
    for (const [key, placeholders] of Object.entries(templates)) {
      expect(StringTable[key as StringKey][lang].match(/\{\w+\}/g)?.sort(), key).toEqual(placeholders);
    }
    const others = keys.filter((key) => !(key in templates) && /[{}]/.test(StringTable[key][lang]));
    expect(others).toEqual([]);
  });

  it("keeps the straight quotation marks only where they belong, in every language", () => {
    for (const lang of languageCodes) {
      const straightApostrophe = keys.filter((key) => StringTable[key][lang].includes("'"));
      const straightQuotes = keys.filter((key) => StringTable[key][lang].includes('"'));
      expect(straightApostrophe, lang).toEqual(lang === "pt" ? [] : ["octaveReferenceHelp"]);
      expect(straightQuotes, lang).toEqual([
        "octaveReferenceHelp",
        "accountsAndProgressBody",
        "masteryRulesBody",
      ]);
      expect(StringTable.octaveReferenceHelp[lang], lang).not.toContain("\u2019");
    }
  });

  it("uses the same dashes and ellipses in the translations as in English", () => {
    const count = (text: string, mark: string) => text.split(mark).length - 1;
    for (const key of keys) {
      for (const mark of ["\u2014", "\u2013", "\u2026", "--", "..."]) {
        const inEnglish = count(StringTable[key].en, mark);
        expect(
          [count(StringTable[key].it, mark), count(StringTable[key].pt, mark)],
          `${key} ${mark}`,
        ).toEqual([inEnglish, inEnglish]);
      }
    }
  });

  // Texts that name another screen element must use that element's own label in every language.
  it.each<[StringKey, StringKey[], StringKey[]]>([
    ["selectLevelPrompt", ["start"], []],
    ["selectLevelPromptNarrow", ["start"], []],
    ["accountsAndProgressBody", ["yourProgress"], ["ratingMastered"]],
    ["masteryRulesBody", ["yourProgress"], ["ratingMastered", "exercises", "successRate"]],
    [
      "intervalsBody",
      [
        "intervalUnison",
        "intervalMinor2nd",
        "intervalMajor2nd",
        "intervalMinor3rd",
        "intervalMajor3rd",
        "intervalPerfect4th",
        "intervalPerfect5th",
        "intervalOctave",
      ],
      [],
    ],
  ])("%s names %j and quotes %j as they are labelled", (key, named, quoted) => {
    for (const lang of languageCodes) {
      const text = StringTable[key][lang];
      for (const label of named) expect(text, `${lang} ${label}`).toContain(StringTable[label][lang]);
      for (const label of quoted) expect(text, `${lang} ${label}`).toContain(`"${StringTable[label][lang]}"`);
    }
  });
});

describe("the manual's notes", () => {
  // The degrees each lesson adds to the one before: Do, Mi, Sol; then Fa; then La and Si; then Re.
  const added: string[] = [];
  for (let id = 1; id <= 6; id++) {
    const fresh = lessonById(id).playableNotes.filter((n) => n !== "HighDo" && !added.includes(n));
    added.push(...noteOrder.filter((n) => fresh.includes(n)));
  }

  it.each(languageCodes)(
    "names the lessons' notes in the order they are added, Do as the key's tonic (%s)",
    (lang) => {
      const text = StringTable.understandingNotesBody[lang];
      const fromBeginners = text.slice(text.indexOf("Do ("));
      expect(fromBeginners.match(/\b(Do|Re|Mi|Fa|Sol|La|Si)\b/g)).toEqual(added);
      // Movable Do: the same name for C in C and for G in G.
      expect(text).toContain("Do = C");
      expect(text).toContain("Do = G");
    },
  );
});

describe("lookup", () => {
  // The product's fixed texts: every English one quoted here, and the Italian and Portuguese where given.
  const fixedTexts: [StringKey, string, string?, string?][] = [
    ["yourProgress", "Your Progress", "I Tuoi Progressi", "Seu Progresso"],
    ["userManual", "User Manual"],
    ["userManualTitle", "User Manual"],
    ["logOut", "Log Out", "Esci", "Sair"],
    ["quit", "Quit", "Esci", "Sair"],
    ["hi", "Hi", "Ciao", "Ol\u00e1"],
    ["level", "Level", "Livello", "N\u00edvel"],
    ["lesson", "Lesson", "Lezione", "Li\u00e7\u00e3o"],
    [
      "sessionSummary",
      "You completed {count} exercises at {level}: {correct} correct, {attempts} total attempts.",
      "Hai completato {count} esercizi al {level}: {correct} corretti, {attempts} tentativi totali.",
      "Voc\u00ea completou {count} exerc\u00edcios no {level}: {correct} corretos, {attempts} tentativas totais.",
    ],
    ["octaveAbbrev", "oct", "ott", "oit"],
    ["keySelection", "Key", "Tonalit\u00e0", "Tom"],
    ["nomenclatureLatin", "Latin (Do, Re, Mi...)", "Latina (Do, Re, Mi...)", "Latina (Do, R\u00e9, Mi...)"],
    [
      "nomenclatureLatinMono",
      "Latin \u2013 Mono-Syllable (De, Ri, Fo, Sa, Li)",
      "Latina \u2013 Monosillabica (De, Ri, Fo, Sa, Li)",
      "Latina \u2013 Monossil\u00e1bica (De, Ri, Fo, Sa, Li)",
    ],
    ["chordModeDominant7", "Dominant 7", "Settima di Dominante", "Dominante 7"],
    ["instrumentGuitar", "Guitar", "Chitarra", "Viol\u00e3o"],
    ["ratingMastered", "Mastered", "Padroneggiato", "Dominado"],
    ["ratingKeepTraining", "Keep Training", "Continua ad Allenarti", "Continue Treinando"],
    ["ratingNovice", "Novice", "Principiante", "Iniciante"],
    ["ratingNoData", "No data", "Nessun dato", "Sem dados"],
    ["correct", "Correct", "Corretto", "Correto"],
    ["timedOut", "Timed out", "Tempo scaduto", "Tempo esgotado"],
    ["timeUp", "Time\u2019s up", "Tempo scaduto", "Tempo esgotado"],
    ["correctAnswers", "Correct answers", "Risposte corrette", "Respostas corretas"],
    ["replayReference", "Replay Chord", "Riascolta l\u2019Accordo", "Repetir Acorde"],
    ["nextLesson", "Next Lesson", "Lezione Successiva", "Pr\u00f3xima Li\u00e7\u00e3o"],
    ["incorrect", "Incorrect", "Sbagliato", "Incorreto"],
    ["settingsSaved", "Settings saved!", "Impostazioni salvate!", "Configura\u00e7\u00f5es salvas!"],
    ["somethingWentWrong", "Something went wrong", "Qualcosa \u00e8 andato storto", "Algo deu errado"],
    ["exportPdf", "Export to PDF", "Esporta in PDF", "Exportar para PDF"],
    ["pleaseWait", "Please wait\u2026", "Attendere\u2026", "Aguarde\u2026"],
    ["selectLevelPrompt", "Choose a level on the left, then hit Start when you\u2019re ready."],
    [
      "selectLevelPromptNarrow",
      "Choose a level above, then hit Start when you\u2019re ready.",
      "Scegli un livello qui sopra, poi premi Avvia quando sei pronto.",
      "Escolha um n\u00edvel acima e toque em Iniciar quando estiver pronto.",
    ],
    ["close", "Close", "Chiudi", "Fechar"],
    ["practiceSessionBanner", "Practice Session \u2014 focusing on"],
    ["lessonLocked", "Locked \u2014 master the previous lesson first"],
    ["incorrectScalePlayed", "Incorrect \u2014 here\u2019s the scale up to the correct note."],
    ["saving", "Saving\u2026"],
    ["noAccountYet", "Don\u2019t have an account?"],
    [
      "octaveReferenceHelp",
      'The pitch "Do" is anchored to: C3 is near a guitar\'s low open string; C4 is one octave higher (middle C).',
    ],
  ];

  it.each(languageCodes)("finds the fixed %s texts", (lang) => {
    const t = translator(lang);
    const column = 1 + languageCodes.indexOf(lang);
    for (const row of fixedTexts) {
      const text = row[column];
      if (text !== undefined) expect(t(row[0]), row[0]).toBe(text);
    }
  });

  it("maps every mode to the key of its display name", () => {
    const t = translator("en");
    expect(Object.values(ModeLabelKeys).map(t)).toEqual([
      "Major",
      "Minor",
      "Dominant 7",
      "Augmented",
      "Diminished",
    ]);
  });
});
