// The maker's web site, which the header and the footer link to.
export const makerSiteUrl = "https://www.quillmark.com/";
export const productPageUrl = "https://www.quillmark.com/pitchwell/";
export const makerDomain = "quillmark.com";

/** A new browsing context that learns nothing of this page: neither opener nor referrer. */
export const externalLinkProps = { target: "_blank", rel: "noopener noreferrer" } as const;
