import { render } from "preact";
import "./styles.css";

// The shell's empty tinted background, shown until the session check ends.
function Shell() {
  return <div class="app-background" />;
}

const root = document.getElementById("root");
if (root) render(<Shell />, root);
