// The firmware images that ship with the page, by model code. The build emits each file under
// /assets/ with a content tag in its name, and the page fetches it from its own origin.
import shifterDorvaImage from '../../firmware/shifter-dorva.bin?url';
import shifterKessaImage from '../../firmware/shifter-kessa.bin?url';

export const firmwareImageUrls: ReadonlyMap<string, string> = new Map([
  ['shifter-dorva', shifterDorvaImage],
  ['shifter-kessa', shifterKessaImage],
]);
