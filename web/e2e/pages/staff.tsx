// Shows the interval staff with inputs the test chooses, as the training screen would.
import { render } from "preact";
import { IntervalStaff, type IntervalStaffProps } from "../../notation";

declare global {
  interface Window {
    showStaff(props: IntervalStaffProps): void;
    hideStaff(): void;
  }
}

const container = document.getElementById("staff") as HTMLElement;
window.showStaff = (props) => render(<IntervalStaff {...props} />, container);
window.hideStaff = () => render(null, container);
