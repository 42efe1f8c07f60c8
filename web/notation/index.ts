// The interval staff and the MusicXML it draws.
export { IntervalStaff, type IntervalStaffProps } from "./IntervalStaff";
