// When the shared audio context is made. Starting one costs WebKit tens of milliseconds (its media
// pipeline comes up), which a click on Start would wait for; Chromium makes one at once, and one made
// before the user's gesture sounded later there. So a WebKit web view makes it ahead, when the
// training screen appears, and any other engine on the first tone, inside the click.

export type AudioContextTiming = "ahead" | "onFirstTone";

/**
 * WebKit by its user agent: every WebKit browser names AppleWebKit, and so do the Chromium family
 * (Chrome, Edge, Opera, headless Chrome), which always name Chrome or Chromium as well. Gecko names
 * neither. An engine the string does not reveal keeps the gesture's timing.
 */
export function audioContextTiming(userAgent: string): AudioContextTiming {
  const webKit = /AppleWebKit\//.test(userAgent) && !/Chrom(?:e|ium)\//.test(userAgent);
  return webKit ? "ahead" : "onFirstTone";
}

/** The timing for the page's own engine. */
export function browserAudioContextTiming(): AudioContextTiming {
  return typeof navigator === "undefined" ? "onFirstTone" : audioContextTiming(navigator.userAgent);
}
