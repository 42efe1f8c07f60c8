// The literal types that travel between the music model, the engine, storage and the server.

export type NoteName = "Do" | "Re" | "Mi" | "Fa" | "Sol" | "La" | "Si" | "HighDo";
export type KeyName = "C" | "Db" | "D" | "Eb" | "E" | "F" | "F#" | "G" | "Ab" | "A" | "Bb" | "B";
export type Mode = "major" | "minor" | "dominant7" | "augmented" | "diminished";
export type OctaveReference = "C3" | "C4";
export type OctaveSpread = 1 | 3 | 5 | "all";
export type Instrument = "piano" | "guitar" | "violin" | "organ";
export type ReferenceSound = "chord" | "tonic" | "none" | "cadence";
/** Whether questions stay in the parameters' key or move to a new one. */
export type KeyChange = "keyFixed" | "keyEveryQuestion" | "keyEveryFive";
export type NoteNomenclature = "latin" | "latinMono" | "anglo";
