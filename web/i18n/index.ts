export * from "./languages";
export * from "./strings";
export * from "./labelKeys";
export * from "./storedLanguage";
export * from "./sessionSummary";
export * from "./languageContext";
export * from "./dates";
