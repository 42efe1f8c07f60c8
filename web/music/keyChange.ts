// A new key for every question, or every five: so that a degree is learnt as a function of the key,
// not as an absolute pitch.
import { keyOptions } from "./parameters";
import { randomIndex, type RandomSource } from "./random";
import type { KeyChange, KeyName, NoteNomenclature } from "../shared/musicTypes";

const questionsPerKey: Readonly<Record<KeyChange, number>> = {
  keyFixed: Number.POSITIVE_INFINITY,
  keyEveryQuestion: 1,
  keyEveryFive: 5,
};

/**
 * How a list gathering several questions names their degrees: letter names belong to one key, so
 * while the key changes between questions the letters read as latin names.
 */
export function gatheredNomenclature(nomenclature: NoteNomenclature, change: KeyChange): NoteNomenclature {
  return nomenclature === "anglo" && change !== "keyFixed" ? "latin" : nomenclature;
}

/** One of the eleven keys other than `current`, each as likely. */
export function otherKey(current: KeyName, random: RandomSource): KeyName {
  const others = keyOptions.filter((key) => key !== current);
  return others[randomIndex(others.length, random)];
}

/** The key questions are asked in and how many have been asked in it; none before the first. */
export interface KeyTurn {
  key: KeyName;
  asked: number;
}

/**
 * The key of the next question. A fixed key is the parameters' own; a changing one starts there and
 * moves on, drawn at random, once its questions are asked. `isNew` says the key is not the previous
 * question's (the first question's is new too): its reference must sound.
 */
export function nextKeyTurn(
  change: KeyChange,
  fixedKey: KeyName,
  previous: KeyTurn | null,
  random: RandomSource,
): { turn: KeyTurn; isNew: boolean } {
  if (change === "keyFixed") {
    return { turn: { key: fixedKey, asked: 1 }, isNew: previous === null || previous.key !== fixedKey };
  }
  if (previous === null) return { turn: { key: fixedKey, asked: 1 }, isNew: true };
  if (previous.asked < questionsPerKey[change])
    return { turn: { ...previous, asked: previous.asked + 1 }, isNew: false };
  return { turn: { key: otherKey(previous.key, random), asked: 1 }, isNew: true };
}
