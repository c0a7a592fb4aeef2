// The row kinds every tab is built from, the section card that groups them, notes, the banner
// and the toggle list of apps.

import { useId, type CSSProperties, type ReactNode } from '../shared/react';
import type { SliderRange } from '../api';

interface RowProps {
  title: string;
  description?: ReactNode;
  // An error text in place of the description, drawn in the danger colour.
  danger?: boolean;
}

// The control gets the title as its name and the description as its description.
function Row({ title, description, danger, children }: RowProps & { children(ids: RowIds): ReactNode }) {
  const id = useId();
  const ids = { title: `${id}t`, description: description === undefined ? undefined : `${id}d` };
  return (
    <div className="row">
      <div className="row-text">
        <div className="row-title" id={ids.title}>
          {title}
        </div>
        {description !== undefined && (
          <div className={danger ? 'row-description is-danger' : 'row-description'} id={ids.description}>
            {description}
          </div>
        )}
      </div>
      <div className="row-control">{children(ids)}</div>
    </div>
  );
}

interface RowIds {
  title: string;
  description: string | undefined;
}

export interface SwitchProps {
  on: boolean;
  onChange(on: boolean): void;
  disabled?: boolean;
  label?: string;
  labelledBy?: string;
  describedBy?: string;
}

export function Switch({ on, onChange, disabled, label, labelledBy, describedBy }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      className={on ? 'switch is-on' : 'switch'}
      aria-checked={on}
      aria-label={label}
      aria-labelledby={labelledBy}
      aria-describedby={describedBy}
      disabled={disabled}
      onClick={() => onChange(!on)}
    >
      <span className="switch-thumb" aria-hidden="true" />
    </button>
  );
}

export function SwitchRow({
  title,
  description,
  danger,
  on,
  onChange,
  disabled,
}: RowProps & { on: boolean; onChange(on: boolean): void; disabled?: boolean }) {
  return (
    <Row title={title} description={description} danger={danger}>
      {(ids) => (
        <Switch on={on} onChange={onChange} disabled={disabled} labelledBy={ids.title} describedBy={ids.description} />
      )}
    </Row>
  );
}

export function SliderRow({
  title,
  description,
  value,
  range,
  format,
  onChange,
}: RowProps & { value: number; range: SliderRange; format(value: number): string; onChange(value: number): void }) {
  const text = format(value);
  const fill = ((value - range.min) / (range.max - range.min)) * 100;
  return (
    <Row title={title} description={description}>
      {(ids) => (
        <div className="slider">
          <input
            type="range"
            min={range.min}
            max={range.max}
            step={range.step}
            value={value}
            aria-labelledby={ids.title}
            aria-describedby={ids.description}
            aria-valuetext={text}
            style={{ '--fill': `${Math.min(100, Math.max(0, fill))}%` } as CSSProperties}
            // Fractional steps can carry float noise; six places is finer than any step.
            onChange={(event) => onChange(Number(Number(event.currentTarget.value).toFixed(6)))}
          />
          <span className="slider-value" aria-hidden="true">
            {text}
          </span>
        </div>
      )}
    </Row>
  );
}

export interface Option {
  value: string;
  label: string;
}

export function SelectRow({
  title,
  description,
  value,
  options,
  onChange,
}: RowProps & { value: string; options: Option[]; onChange(value: string): void }) {
  return (
    <Row title={title} description={description}>
      {(ids) => (
        <select
          className="select"
          value={value}
          aria-labelledby={ids.title}
          aria-describedby={ids.description}
          onChange={(event) => onChange(event.currentTarget.value)}
        >
          {options.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      )}
    </Row>
  );
}

export function ButtonRow({ title, description, danger, children }: RowProps & { children: ReactNode }) {
  return (
    <Row title={title} description={description} danger={danger}>
      {() => children}
    </Row>
  );
}

export function TextRow({ children }: { children: ReactNode }) {
  return <div className="row is-text">{children}</div>;
}

export function Section({ title, children }: { title?: string; children: ReactNode }) {
  const id = useId();
  return (
    <section className="section" aria-labelledby={title === undefined ? undefined : id}>
      {title !== undefined && (
        <h2 className="section-title" id={id}>
          {title}
        </h2>
      )}
      <div className="section-card">{children}</div>
    </section>
  );
}

export function Note({ children }: { children: ReactNode }) {
  return <p className="note">{children}</p>;
}

export function Banner({ children }: { children: ReactNode }) {
  return (
    <div className="banner" role="alert">
      {children}
    </div>
  );
}

export interface ToggleItem {
  key: string;
  label: string;
  on: boolean;
}

export function ToggleList({
  items,
  emptyText,
  onToggle,
}: {
  items: ToggleItem[];
  emptyText: string;
  onToggle(item: ToggleItem, on: boolean): void;
}) {
  if (items.length === 0) return <div className="toggle-empty">{emptyText}</div>;
  return (
    <ul className="toggle-list">
      {items.map((item) => (
        <li className="toggle-item" key={item.key}>
          <span className="avatar" aria-hidden="true" style={{ background: avatarColour(item.label) }}>
            {letterOf(item.label)}
          </span>
          <span className="toggle-label">{item.label}</span>
          <Switch on={item.on} label={`Show ${item.label}`} onChange={(on) => onToggle(item, on)} />
        </li>
      ))}
    </ul>
  );
}

// The same app always gets the same colour. Kept apart from the bar's own tile colours (its
// saturation and lightness differ) so this page's script shares no module with the bar's.
export function avatarColour(label: string): string {
  let hue = 0;
  for (const char of label) hue = (hue * 31 + char.charCodeAt(0)) % 360;
  return `hsl(${hue} 65% 52%)`;
}

// The first character, whole, so a name starting outside the basic plane keeps its symbol.
function letterOf(label: string): string {
  const first = label.codePointAt(0);
  return first === undefined ? '' : String.fromCodePoint(first).toUpperCase();
}
