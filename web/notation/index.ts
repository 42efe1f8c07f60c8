// The interval staff and the MusicXML it draws.
export { buildIntervalScore, type StaffInterval } from "./intervalScore";
export { IntervalStaff, type IntervalStaffProps } from "./IntervalStaff";
