import { describe, expect, it } from "vitest";
import { ApiError } from "../../api";
import { translator } from "../../i18n";
import { defaultLevelOptions, failureMessage, numberFieldValue } from "./formFields";

describe("failureMessage", () => {
  it.each<[string, unknown, string | null]>([
    ["the server's refusal", new ApiError("Invalid username or password"), "Invalid username or password"],
    ["an unreachable server", new TypeError("Failed to fetch"), "Failed to fetch"],
    ["an error without a message", new Error(""), null],
    ["a bare text", "Gateway gone", "Gateway gone"],
    ["an empty text", "", null],
    ["nothing", undefined, null],
    ["an object that only looks like an error", { message: "not thrown by the client" }, null],
  ])("%s", (_, failure, expected) => {
    expect(failureMessage(failure)).toBe(expected);
  });
});

describe("numberFieldValue", () => {
  it.each<[string, number]>([
    ["25", 25],
    ["", 0],
    ["1.5", 1.5],
    ["-3", -3],
    ["abc", 0],
  ])("reads %j as %d", (text, value) => {
    expect(numberFieldValue(text)).toBe(value);
  });
});

describe("defaultLevelOptions", () => {
  it("labels the five levels with their modes in curriculum order", () => {
    expect(defaultLevelOptions(translator("en"))).toEqual([
      { value: 1, label: "Level 1 \u2014 Major" },
      { value: 2, label: "Level 2 \u2014 Minor" },
      { value: 3, label: "Level 3 \u2014 Dominant 7" },
      { value: 4, label: "Level 4 \u2014 Diminished" },
      { value: 5, label: "Level 5 \u2014 Augmented" },
    ]);
  });
});
