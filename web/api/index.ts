export * from "./types";
export * from "./request";
export * from "./client";
export * from "./session";
export * from "./useSessionState";
