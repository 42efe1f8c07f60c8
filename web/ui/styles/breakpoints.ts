// The window widths at which the layout changes, in CSS pixels, and their media queries: the same as
// the named queries of breakpoints.css (breakpoints.test.ts checks it), for matchMedia.

/** Below 480 px: a phone held upright; cards keep more of the width for their content. */
const phone = 480;
/** Below 560 px: the progress tables' rows become cards of their own. */
const small = 560;
/** Below 640 px: tables fold their labels onto a line of their own, the header drops the greeting. */
const narrow = 640;
/** From 768 px: the lesson navigator has its own column beside the exercise. */
const wide = 768;
/** Below 900 px: the header folds its tabs, languages and account into a menu. */
const headerMenu = 900;

const below = (width: number) => `(max-width: ${width - 0.02}px)`;
const from = (width: number) => `(min-width: ${width}px)`;

/** The media query of each breakpoint, as breakpoints.css names it (--phone, --header-menu, …). */
export const breakpointQueries = {
  phone: below(phone),
  small: below(small),
  narrow: below(narrow),
  wide: from(wide),
  headerMenu: below(headerMenu),
} as const;
