export { Button } from "./Button";
export { Card } from "./Card";
export { Badge } from "./Badge";
export { Select, type SelectOption } from "./Select";
export { Switch } from "./Switch";
export { Dialog } from "./Dialog";
export { Sheet } from "./Sheet";
