// Calendar days in local time. Days are stepped through the calendar (year, month, day), never by
// multiples of 24 hours: a day across a daylight-saving change is 23 or 25 hours long.

/** The local date of a time as "YYYY-MM-DD". */
export function dayKey(time: Date | number): string {
  const date = new Date(time);
  const year = String(date.getFullYear()).padStart(4, '0');
  const month = String(date.getMonth() + 1).padStart(2, '0');
  const day = String(date.getDate()).padStart(2, '0');
  return `${year}-${month}-${day}`;
}

/** Local midnight of the calendar day `offset` days after the day of `time` (negative: before). */
export function localMidnight(time: Date | number, offset = 0): Date {
  const date = new Date(time);
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + offset);
}

/** The given local time of day on the calendar day `offset` days after the day of `time`. */
export function localTimeOfDay(time: Date | number, offset: number, hours: number, minutes = 0): Date {
  const date = new Date(time);
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + offset, hours, minutes);
}
