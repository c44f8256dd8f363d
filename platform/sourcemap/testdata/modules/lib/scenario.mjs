import { fail } from "./helpers.mjs";

// A name that another module uses too: the bundle renames one of them, and
// the map keeps the original name.
function pick(items) {
  return items.map((item) => item.id);
}

export default async function scenario(session, page) {
  const response = await session.get(page);
  if (response.status !== 200) {
    fail(response.status);
  }
  return pick(response.body.items);
}
