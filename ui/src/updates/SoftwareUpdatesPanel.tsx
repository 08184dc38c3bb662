// The software updates panel lives inside the welcome view's "Software
// updates" disclosure. Checking and installing updates is built separately;
// until then the disclosure opens onto an empty panel.
export function SoftwareUpdatesPanel(_props: { busy: boolean }) {
  return <div className="mt-2" data-testid="software-updates-panel" />;
}
