// The bar below every screen: the maker's name and rights notice, and a link to the product's page.
import { externalLinkProps, makerDomain, makerSiteUrl, productPageUrl } from "./links";

export function AppFooter() {
  return (
    <footer class="app-footer">
      <p>
        <a class="footer-maker" href={makerSiteUrl} {...externalLinkProps}>
          Quillmark
        </a>{" "}
        © 2026 Quillmark. All rights reserved.
      </p>
      <a class="footer-link" href={productPageUrl} {...externalLinkProps}>
        {makerDomain}
      </a>
    </footer>
  );
}
