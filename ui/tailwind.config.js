import forms from "@tailwindcss/forms";

/** @type {import('tailwindcss').Config} */
export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  theme: {
    screens: { sm: "640px", md: "768px", lg: "1024px" },
    container: {
      center: true,
      padding: "1rem",
      screens: { sm: "640px", md: "768px", lg: "1024px", xl: "1100px" },
    },
    extend: {
      colors: {
        brand: {
          50: "#FDF4F8",
          100: "#F9E4ED",
          200: "#F2C2D7",
          300: "#E598BA",
          500: "#BF3F78",
          600: "#A53268",
          700: "#872753",
          900: "#4B1632",
        },
        paper: { 100: "#FBF4F1", 200: "#E8D6CF" },
        ink: { 100: "#3F2A2E" },
      },
    },
  },
  plugins: [forms],
};
