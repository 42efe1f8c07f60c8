export { Button, type ButtonProps, type ButtonVariant } from "./Button";
export { Card } from "./Card";
export { Badge } from "./Badge";
export { Select, type SelectOption, type SelectProps } from "./Select";
export { Switch } from "./Switch";
export { Dialog } from "./Dialog";
export { Sheet } from "./Sheet";
