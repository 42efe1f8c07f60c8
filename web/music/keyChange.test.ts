import { describe, expect, it } from "vitest";
import { nextKeyTurn, otherKey, type KeyTurn } from "./keyChange";
import { keyOptions } from "./parameters";
import type { RandomSource } from "./random";
import type { KeyChange, KeyName } from "../shared/musicTypes";

/** A seeded source (a linear congruential generator), so the draws are many yet repeatable. */
function seeded(seed: number): RandomSource {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2 ** 31;
    return state / 2 ** 31;
  };
}

function keysOf(change: KeyChange, questions: number, random: RandomSource, fixed: KeyName = "C"): KeyName[] {
  const keys: KeyName[] = [];
  let turn: KeyTurn | null = null;
  for (let i = 0; i < questions; i++) {
    turn = nextKeyTurn(change, fixed, turn, random).turn;
    keys.push(turn.key);
  }
  return keys;
}

describe("key changes", () => {
  it("draws another key every question, never the same twice in a row, and reaches all twelve", () => {
    for (const seed of [1, 7, 2026]) {
      const keys = keysOf("keyEveryQuestion", 400, seeded(seed), "Eb");
      expect(keys[0]).toBe("Eb");
      keys.slice(1).forEach((key, i) => expect(key, `question ${i + 2}`).not.toBe(keys[i]));
      expect(new Set(keys)).toEqual(new Set(keyOptions));
    }
  });

  it("keeps a key for five questions in the every-five mode", () => {
    const keys = keysOf("keyEveryFive", 60, seeded(3), "G");
    for (let block = 0; block < 12; block++) {
      const five = keys.slice(block * 5, block * 5 + 5);
      expect(new Set(five).size, `block ${block}`).toBe(1);
      if (block > 0) expect(five[0]).not.toBe(keys[block * 5 - 1]);
    }
    expect(keys.slice(0, 5)).toEqual(["G", "G", "G", "G", "G"]);
  });

  it("keeps the parameters' key when fixed, drawing nothing", () => {
    let draws = 0;
    const counting: RandomSource = () => {
      draws++;
      return 0.5;
    };
    expect(keysOf("keyFixed", 10, counting, "A")).toEqual(Array(10).fill("A"));
    expect(draws).toBe(0);
  });

  it("says which questions open a new key: the first, then each change", () => {
    const random = seeded(11);
    const opens: boolean[] = [];
    let turn: KeyTurn | null = null;
    for (let i = 0; i < 11; i++) {
      const next = nextKeyTurn("keyEveryFive", "C", turn, random);
      opens.push(next.isNew);
      turn = next.turn;
    }
    expect(opens).toEqual([true, false, false, false, false, true, false, false, false, false, true]);
    // A key changed in the dialog while fixed is new to the next question.
    expect(nextKeyTurn("keyFixed", "D", { key: "C", asked: 3 }, random).isNew).toBe(true);
  });

  it("picks each of the other eleven keys for its share of the draws", () => {
    const picked = Array.from({ length: 11 }, (_, i) => otherKey("F#", () => (i + 0.5) / 11));
    expect(picked).toEqual(keyOptions.filter((key) => key !== "F#"));
  });
});
