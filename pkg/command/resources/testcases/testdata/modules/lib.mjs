// The scenario: a session without a cart fails here.
export default function checkout(session) {
  const items = session.cart.items;
  return items.length;
}
