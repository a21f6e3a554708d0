SELECT 
  o.[order no], 
  SUM (c.amount)
FROM 
  dbo.orders o, 
  dbo.customers c
WHERE 
  o.cust *= c.id AND 
  c.name LIKE 'O''B%' AND 
  o.placed >= "Mar 9, 2024"
GROUP BY 
  o.[order no]
ORDER BY 
  o.[order no] DESC 